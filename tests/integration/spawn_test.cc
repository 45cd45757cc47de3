// Tools started by a machine without waiting: each one's screen, standard
// output and standard error land in buffers of its own, through the real
// console of a booted program.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/testkit/test_machine.h"

namespace {

namespace fs = std::filesystem;

std::string Captured(machine::Dos& dos, machine::Word child, machine::Byte stream) {
  std::string all, piece;
  do {
    EXPECT_EQ(dos.ChildOutput(child, stream, static_cast<machine::DWord>(all.size()), &piece), machine::kOk);
    all += piece;
  } while (!piece.empty());
  return all;
}

TEST(SpawnedToolTest, EachToolsScreenAndOutputGoToItsOwnBuffers) {
  testkit::TestMachine m;
  fs::create_directories(m.DrivePath('C', "BIN"));
  fs::copy_file(std::string(ARCSWEEP_BIN_DIR) + "/tamvin", m.DrivePath('C', "BIN/TAMVIN"));
  machine::Dos& dos = m.dos();
  const machine::Word capture = machine::kCaptureOutput | machine::kCaptureScreen;

  // The usage screen goes to the screen, the version to standard output.
  machine::Word usage = 0, version = 0;
  ASSERT_EQ(dos.Spawn("C:\\BIN\\TAMVIN", "", capture, &usage), machine::kOk);
  ASSERT_EQ(dos.Spawn("C:\\BIN\\TAMVIN", "--version", capture, &version), machine::kOk);
  for (int i = 0; i < 2; ++i) {
    machine::Word child = 0, exit_word = 0;
    ASSERT_EQ(dos.WaitNext(&child, &exit_word), machine::kOk);
    EXPECT_EQ(exit_word, child == usage ? 7 : 0);
  }
  const std::string screen = Captured(dos, usage, machine::kChildScreen);
  EXPECT_NE(screen.find("TAMVIN version 2.00"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Usage:"), std::string::npos) << screen;
  EXPECT_EQ(Captured(dos, usage, machine::kChildStdout), "");
  EXPECT_EQ(Captured(dos, version, machine::kChildScreen), "");
  EXPECT_EQ(Captured(dos, version, machine::kChildStdout), "tamvin (arcsweep) 2.00\n");
  EXPECT_EQ(Captured(dos, version, machine::kChildStderr), "");
  EXPECT_EQ(m.ConsoleText(), "");  // nothing of either reached the parent's screen
  EXPECT_EQ(dos.ReleaseChild(usage), machine::kOk);
  EXPECT_EQ(dos.ReleaseChild(version), machine::kOk);
}

}  // namespace
