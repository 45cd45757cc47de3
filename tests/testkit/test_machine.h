// Test helpers: temporary host folders and a booted machine over them.
//
//   testkit::TestMachine m({.args = {"A*"}, .cwd = "ARCS"});
//   m.WriteFile('C', "ARCS/A1.ARC", "data");
//   support::UseMachine(&m.dos());
//   ... m.ConsoleText() ...
//
// The machine has drives B:, C: and D: on folders B, C and D of a fresh
// temporary folder, its console mirrored to <tmp>/console.txt, and is seen
// through a FaultDos whose Terminate throws machine::ProgramExit.
#ifndef ARCSWEEP_TESTS_TESTKIT_TEST_MACHINE_H_
#define ARCSWEEP_TESTS_TESTKIT_TEST_MACHINE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/boot_config.h"
#include "machine/fault_dos.h"
#include "machine/host_dos.h"

namespace testkit {

/// A temporary folder (mkdtemp under $TMPDIR or /tmp), removed with all its
/// contents when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// path() + "/" + relative.
  std::string Join(std::string_view relative) const;

 private:
  std::string path_;
};

/// Host-side file helpers; both fail the current test on an I/O error.
void WriteHostFile(const std::string& host_path, std::string_view content);
std::string ReadHostFile(const std::string& host_path);

struct TestMachineOptions {
  std::vector<std::string> args{};  ///< host arguments after argv[0]
  std::string cwd{};              ///< working directory relative to C:'s root ("" = root); created
  machine::Byte version_major = 5;
  machine::Byte version_minor = 0;
  std::vector<std::string> env{};  ///< host environment, "NAME=value" each
  std::string comspec = "C:\\ARCSH";
  std::string dos_path{};         ///< the DOS PATH
  std::string console{};          ///< console file; "" = <tmp>/console.txt
  std::string program = "PROG.EXE";  ///< the running program, relative to C:'s root (need not exist)
};

/// A HostDos booted over temporary drives B:, C:, D:, behind a FaultDos.
/// Throws std::runtime_error when the machine does not boot.
class TestMachine {
 public:
  explicit TestMachine(TestMachineOptions options = {});

  /// The machine the code under test should use.
  machine::FaultDos& dos() { return *fault_; }
  machine::HostDos& host() { return *host_; }
  const machine::BootConfig& config() const { return config_; }
  const TempDir& temp() const { return temp_; }

  /// Host root of drive ('B', 'C' or 'D'), or that root + "/" + relative.
  std::string DrivePath(char drive, std::string_view relative = "") const;
  /// Writes or reads a file below drive's root (relative uses "/").
  void WriteFile(char drive, std::string_view relative, std::string_view content) const;
  std::string ReadFile(char drive, std::string_view relative) const;
  /// Flushes the console and returns everything the console file holds.
  std::string ConsoleText();

 private:
  TempDir temp_;
  machine::BootConfig config_;
  std::unique_ptr<machine::HostDos> host_;
  std::unique_ptr<machine::FaultDos> fault_;
};

}  // namespace testkit

#endif  // ARCSWEEP_TESTS_TESTKIT_TEST_MACHINE_H_
