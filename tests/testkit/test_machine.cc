/*
 * Builds a fresh temporary folder, lays out drive folders in it, and boots a machine over them
 * with a fault-injecting wrapper in front. The constructor fills one configuration that later path
 * lookups and console reads share. File helpers report trouble as test expectations, while a
 * failed folder creation or boot throws.
 */
#include "tests/testkit/test_machine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testkit {

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp overwrites the six X's in place, so the string must
  // be writable.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/arcsweep-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + tmpl);
  path_ = fs::canonical(tmpl).string();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only files and folders made by tests must not stop the removal.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it); it.increment(ec)) {
    // Runs before the increment that descends into a folder, so a locked folder is opened up
    // before it is listed.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::Join(std::string_view relative) const { return path_ + "/" + std::string(relative); }

void WriteHostFile(const std::string& host_path, std::string_view content) {
  std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  EXPECT_TRUE(out.good()) << "cannot write " << host_path;
}

std::string ReadHostFile(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << host_path;
  std::ostringstream text;
  // An empty file sets failbit on text here, but str() still returns "".
  text << in.rdbuf();
  return text.str();
}

TestMachine::TestMachine(TestMachineOptions options) {
  for (char drive : {'B', 'C', 'D'}) {
    fs::create_directory(temp_.Join(std::string(1, drive)));
    // Slots count from A, so 'C' - 'A' = 2. DrivePath reads these slots, so they are filled before
    // its first call below.
    config_.drive_roots[drive - 'A'] = temp_.Join(std::string(1, drive));
  }
  config_.host_cwd = DrivePath('C', options.cwd);
  fs::create_directories(config_.host_cwd);
  config_.args = options.args;
  config_.host_env = options.env;
  config_.program_host_path = DrivePath('C', options.program);
  config_.console_path = options.console.empty() ? temp_.Join("console.txt") : options.console;
  config_.version_major = options.version_major;
  config_.version_minor = options.version_minor;
  config_.comspec = options.comspec;
  config_.dos_path = options.dos_path;

  std::string error;
  host_ = machine::HostDos::Boot(config_, &error);
  if (!host_) throw std::runtime_error("TestMachine does not boot: " + error);
  fault_ = std::make_unique<machine::FaultDos>(*host_);
}

std::string TestMachine::DrivePath(char drive, std::string_view relative) const {
  std::string root = config_.drive_roots[drive - 'A'];
  // An empty relative path gives the root without a trailing slash.
  return relative.empty() ? root : root + "/" + std::string(relative);
}

void TestMachine::WriteFile(char drive, std::string_view relative, std::string_view content) const {
  WriteHostFile(DrivePath(drive, relative), content);
}

std::string TestMachine::ReadFile(char drive, std::string_view relative) const {
  return ReadHostFile(DrivePath(drive, relative));
}

std::string TestMachine::ConsoleText() {
  host_->ConsoleFlush();
  // A console file not yet created reads as empty text instead of failing the test in
  // ReadHostFile.
  if (!fs::exists(config_.console_path)) return "";
  return ReadHostFile(config_.console_path);
}

}  // namespace testkit
