// KELMOR and TAMVIN with several archives at once on the machine seam's
// failing wrapper, their archivers the suite's stand-in started on the
// host: a start (at once or after StartChild returned) or a wait that fails
// ends the run with its DOS error once the archives before are settled, no
// archiver is left running, every archive is whole with its own date, and
// no scratch folder is left behind.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/host_options.h"
#include "machine/fault_dos.h"
#include "tests/testkit/test_machine.h"
#include "tools/programs.h"

namespace tools {
namespace {

namespace fs = std::filesystem;
using machine::Call;

constexpr std::time_t kStamp = 981173106;  // an even second in February 2001

std::string Messages(std::initializer_list<std::string> texts) {
  std::string s;
  for (const std::string& t : texts) s += "\r\n" + t + "\r\n";
  return s;
}

std::time_t StampOf(const std::string& path) {
  return std::chrono::system_clock::to_time_t(
      fs::file_time_type::clock::to_sys(fs::last_write_time(path)));
}

// Runs program with two archives at once, the failure armed; its exit code.
int RunFailingWithTwoJobs(void (*program)(machine::Dos&), machine::FaultDos& dos, bool late, Call call,
                          machine::DosError error, int skip) {
  if (late) {
    dos.FailStartLate(error, skip);
  } else {
    dos.Fail(call, error, skip);
  }
  batch::Jobs = 2;
  int code = -1;
  try {
    program(dos);
  } catch (const machine::ProgramExit& e) {
    code = e.code;
  }
  batch::Jobs = 1;
  return code;
}

TEST(KelmorJobsTest, AFailingStartOrWaitEndsTheRunWithEveryArchiveWhole) {
  const std::string announce_a1 =
      Messages({"KELMOR version 2.00", "Get archive pass...", "Next file to process is C:\\ARCS\\A1.ARC"});
  struct Case {
    const char* what;
    Call call;
    machine::DosError error;
    int skip;
    std::string console;  // from A1's announcement on
    const char* a1;       // A1's content afterwards
    bool late = false;    // the start fails after Spawn returned
  } cases[] = {
      // The second start is A2's unpacker: A1 is re-packed and shown first.
      {"the second start", Call::kSpawn, machine::kNotEnoughMemory, 1,
       announce_a1 + Messages({"Kelmor pass...", "Delete work files pass..."}) + "\r\nC:\\TEMP.$$$\\MEMBER.TXT\r\n" +
           Messages({"Get archive pass...", "Next file to process is C:\\ARCS\\A2.ARC", "DOS error - 8"}),
       "xadded \\temp.$$$\\*.*\r\n"},
      // The same start failing late, with A3's unpacker started before it is known:
      // A3 is put back silently.
      {"the second start, late", Call::kSpawn, machine::kNotEnoughMemory, 1,
       announce_a1 + Messages({"Kelmor pass...", "Delete work files pass..."}) + "\r\nC:\\TEMP.$$$\\MEMBER.TXT\r\n" +
           Messages({"Get archive pass...", "Next file to process is C:\\ARCS\\A2.ARC", "DOS error - 8"}),
       "xadded \\temp.$$$\\*.*\r\n", true},
      // The first wait, with both unpackers running: they end, nothing is packed.
      {"the first wait", Call::kWaitNext, machine::kInvalidHandle, 0,
       announce_a1 + Messages({"DOS error - 6"}), "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TestMachine tm({.args = {"C:\\ARCS\\*"}, .cwd = "WORK", .dos_path = "C:\\TOOLS"});
    fs::create_directories(tm.DrivePath('C', "TOOLS"));
    fs::create_directories(tm.DrivePath('C', "ARCS"));
    for (const char* n : {"PKPAK.EXE", "PKUNPAK.EXE"}) {
      fs::copy_file(ARCSWEEP_FAKE_ARCHIVER, tm.DrivePath('C', std::string("TOOLS/") + n));
    }
    for (const char* n : {"A1.ARC", "A2.ARC", "A3.ARC"}) {
      const std::string rel = std::string("ARCS/") + n;
      tm.WriteFile('C', rel, "x");
      fs::last_write_time(tm.DrivePath('C', rel),
                          fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(kStamp)));
    }
    EXPECT_EQ(RunFailingWithTwoJobs(&KelmorProgram, tm.dos(), c.late, c.call, c.error, c.skip), 2);
    EXPECT_EQ(tm.ConsoleText(), c.console);
    EXPECT_EQ(tm.ReadFile('C', "ARCS/A1.ARC"), c.a1);
    for (const char* n : {"A2.ARC", "A3.ARC"}) EXPECT_EQ(tm.ReadFile('C', std::string("ARCS/") + n), "x") << n;
    for (const char* n : {"A1.ARC", "A2.ARC", "A3.ARC"}) {
      EXPECT_EQ(StampOf(tm.DrivePath('C', std::string("ARCS/") + n)), kStamp) << n;
    }
    // Every archiver has ended: none is left to wait for.
    machine::Word child = 0;
    machine::Word exit_word = 0;
    EXPECT_EQ(tm.host().WaitNext(&child, &exit_word), machine::kNoMoreFiles);
    std::vector<std::string> root;
    for (const auto& e : fs::directory_iterator(tm.DrivePath('C'))) root.push_back(e.path().filename().string());
    std::sort(root.begin(), root.end());
    EXPECT_EQ(root, (std::vector<std::string>{"ARCS", "TOOLS", "WORK"}));
  }
}

TEST(TamvinJobsTest, AStartFailingAtOnceOrLateEndsTheRunAfterTheArchivesBefore) {
  for (bool late : {false, true}) {
    SCOPED_TRACE(late ? "late" : "at once");
    testkit::TestMachine tm({.args = {"C:\\ARCS\\*"}, .cwd = "WORK", .dos_path = "C:\\TOOLS"});
    fs::create_directories(tm.DrivePath('C', "TOOLS"));
    fs::create_directories(tm.DrivePath('C', "ARCS"));
    fs::copy_file(ARCSWEEP_FAKE_ARCHIVER, tm.DrivePath('C', "TOOLS/PKUNPAK.EXE"));
    for (const char* n : {"A1.ARC", "A2.ARC", "A3.ARC", "A4.ARC"}) {
      const std::string rel = std::string("ARCS/") + n;
      tm.WriteFile('C', rel, "x");
      fs::last_write_time(tm.DrivePath('C', rel),
                          fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(kStamp)));
    }
    // A1 and A3 test damaged. The second start is A2's: late, A3's is made
    // before its failure is known, and A3 is judged by nobody.
    setenv("FAKEARC_EXIT_A1", "1", 1);
    setenv("FAKEARC_EXIT_A3", "1", 1);
    const int code = RunFailingWithTwoJobs(&TamvinProgram, tm.dos(), late, Call::kSpawn, machine::kNotEnoughMemory, 1);
    unsetenv("FAKEARC_EXIT_A1");
    unsetenv("FAKEARC_EXIT_A3");
    EXPECT_EQ(code, 2);
    EXPECT_EQ(tm.ConsoleText(), "\r\nTAMVIN version 2.00\r\n\r\nLogging error...\r\n\r\nDOS error - 8\r\n");
    EXPECT_EQ(tm.ReadFile('C', "TAMVIN.LOG"), "ERROR IN FILE - C:\\ARCS\\A1.ARC\r\n");
    for (const char* n : {"A1.ARC", "A2.ARC", "A3.ARC", "A4.ARC"}) {
      EXPECT_EQ(StampOf(tm.DrivePath('C', std::string("ARCS/") + n)), kStamp) << n;
    }
    machine::Word child = 0;
    machine::Word exit_word = 0;
    EXPECT_EQ(tm.host().WaitNext(&child, &exit_word), machine::kNoMoreFiles);
  }
}

}  // namespace
}  // namespace tools
