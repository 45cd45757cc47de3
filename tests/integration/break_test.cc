// A break, however it lands (between archives, at a message, inside an
// archiver, in KELMOR's delete pass), ends the run with 255 after the exit
// cleanup: the archive in flight has its date, time and attributes back, an
// archiver the break ended is not logged, and no empty log stays behind.
#include <signal.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/integration/harness.h"

namespace itest {
namespace {

constexpr std::time_t kStamp = 981173106;  // an even second in February 2001


std::string Messages(const std::vector<std::string>& texts) {
  std::string s;
  for (const auto& t : texts) s += "\r\n" + t + "\r\n";
  return s;
}

class BreakTest : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    for (const char* n : {"PKPAK.EXE", "PKUNPAK.EXE"}) InstallArchiver('C', "TOOLS", n);
    MakeDir('C', "WORK");
    for (const char* n : {"A1.ARC", "A2.ARC", "A3.ARC"}) {
      WriteFile('B', std::string("ARCS/") + n, "x");
      SetStamp('B', std::string("ARCS/") + n, kStamp);
      SetDosAttr('B', std::string("ARCS/") + n, 0);
    }
  }
  std::map<std::string, std::string> Env(std::map<std::string, std::string> more) {
    more.emplace("DOS_PATH", "C:\\TOOLS");
    return more;
  }
};

// A break the archiver outlives: the tools that print nothing for an archive
// that passes end between archives; KELMOR announces its next pass and so
// ends there with "^C". Both ways give 255.
TEST_F(BreakTest, BreakDuringAnArchiverEndsTheLoopAfterIt) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int status;
    std::string console;
    std::vector<std::string> tails;
    std::vector<std::string> root_after;  // of drive B
  } cases[] = {
      {"tamvin", {"B:\\ARCS\\*"}, 255, Messages({"TAMVIN version 2.00"}), {"/T B:\\ARCS\\A1.ARC"}, {"ARCS"}},
      {"brisel", {"B:\\ARCS\\*", "X"}, 255, Messages({"BRISEL version 2.00"}), {"-d B:\\ARCS\\A1.ARC   X"}, {"ARCS"}},
      {"quodrix", {"B:\\ARCS\\*", "Hi"}, 255, Messages({"QUODRIX version 2.00"}), {"-x B:\\ARCS\\A1.ARC"}, {"ARCS"}},
      // The run ends between unpacking and packing: the archive is as it
      // was, so its members in the scratch directory are copies and go.
      {"kelmor", {"B:\\ARCS\\*"}, 255,
       Messages({"KELMOR version 2.00", "Get archive pass...", "Next file to process is B:\\ARCS\\A1.ARC"}) +
           "\r\n^C\r\n",
       {"-r B:\\ARCS\\A1.ARC \\temp.$$$"}, {"ARCS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    std::filesystem::remove(archiver_log_);
    std::filesystem::remove_all(HostPath('B', "TEMP.$$$"));
    RunResult r = Run(c.program, c.args, 'C', "WORK", Env({{"FAKEARC_BREAK_A1", "1"}}));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.console, c.console);
    EXPECT_EQ(Tails(), c.tails);
    EXPECT_EQ(List('B', ""), c.root_after);
    // The empty log the run made is gone, also when the run never reported it.
    EXPECT_EQ(List('C', ""), (std::vector<std::string>{"TOOLS", "WORK"}));
    EXPECT_EQ(r.errors, std::string(c.program) + ": 3 found, 1 processed, 0 logged, 0 passed over\n");
    // The archive in hand is finished: its date, time and attributes are back.
    EXPECT_EQ(Stamp('B', "ARCS/A1.ARC"), kStamp);
    EXPECT_EQ(DosAttr('B', "ARCS/A1.ARC"), 0);
    EXPECT_EQ(ReadFile('B', "ARCS/A2.ARC"), "x");
  }
}

// A message after the break shows "^C" after its first line end and ends the
// run with 255; the cleanup has run all the same.
TEST_F(BreakTest, MessageAfterTheBreakShowsCtrlC) {
  RunResult r = Run("tamvin", {"B:\\ARCS\\*"}, 'C', "WORK", Env({{"FAKEARC_EXIT_A1", "1"}, {"FAKEARC_BREAK_A2", "1"}}));
  EXPECT_EQ(r.status, 255);
  // The pointer to the log is the message the break cuts short.
  EXPECT_EQ(r.console, Messages({"TAMVIN version 2.00", "Logging error..."}) + "\r\n^C\r\n");
  EXPECT_EQ(Tails(), (std::vector<std::string>{"/T B:\\ARCS\\A1.ARC", "/T B:\\ARCS\\A2.ARC"}));
  EXPECT_EQ(ReadFile('C', "TAMVIN.LOG"), "ERROR IN FILE - B:\\ARCS\\A1.ARC\r\n");
  EXPECT_EQ(List('B', ""), std::vector<std::string>{"ARCS"});
}

// A terminal's Ctrl-C reaches the whole process group: the archiver it
// ends failed no archive. The run stops at once with 255 and "^C", logs
// nothing, and the exit cleanup puts back the date, time and attributes the
// loop had no time to restore; the archivers leave the bytes as they were.
TEST_F(BreakTest, CtrlCToTheGroupInsideAnArchiverStopsTheRunAndLogsNothing) {
  struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    const char* when;  // the archiver run the Ctrl-C lands in
    std::string console;
    std::vector<std::string> root_after;  // of drive B
    int processed = 0;  // KELMOR counts an archive once it is unpacked
    std::map<std::string, std::string> env = {};
    std::string errors = "";  // before the summary
  } cases[] = {
      {"tamvin", "tamvin", {"B:\\ARCS\\*"}, "/T", Messages({"TAMVIN version 2.00"}) + "^C\r\n", {"ARCS"}},
      {"brisel", "brisel", {"B:\\ARCS\\*", "X"}, "-d", Messages({"BRISEL version 2.00"}) + "^C\r\n", {"ARCS"}},
      {"quodrix", "quodrix", {"B:\\ARCS\\*", "Hi"}, "-x", Messages({"QUODRIX version 2.00"}) + "^C\r\n", {"ARCS"}},
      // KELMOR: the members of an archive known intact go with the scratch
      // directory; those of an archive the packer changed stay, named.
      {"kelmor in the unpacker", "kelmor", {"B:\\ARCS\\*"}, "-r",
       Messages({"KELMOR version 2.00", "Get archive pass...", "Next file to process is B:\\ARCS\\A1.ARC"}) +
           "^C\r\n",
       {"ARCS"}},
      {"kelmor in the packer, before its commit", "kelmor", {"B:\\ARCS\\*"}, "-a",
       Messages({"KELMOR version 2.00", "Get archive pass...", "Next file to process is B:\\ARCS\\A1.ARC",
                 "Kelmor pass..."}) +
           "^C\r\n",
       {"ARCS"}, 1, {{"FAKEARC_REFUSE_A1", "1"}}},
      {"kelmor in the packer, after a change", "kelmor", {"B:\\ARCS\\*"}, "-a",
       Messages({"KELMOR version 2.00", "Get archive pass...", "Next file to process is B:\\ARCS\\A1.ARC",
                 "Kelmor pass..."}) +
           "^C\r\n",
       {"ARCS", "TEMP.$$$"}, 1, {},
       "kelmor: @B/TEMP.$$$: holds the members of B:\\ARCS\\A1.ARC, which may be their only copy; check them, "
       "then remove it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(archiver_log_);
    std::filesystem::remove_all(HostPath('B', "TEMP.$$$"));
    SetStamp('B', "ARCS/A1.ARC", kStamp);
    SetDosAttr('B', "ARCS/A1.ARC", 0);
    bool sent = false;
    std::map<std::string, std::string> env = c.env;
    env.insert({{"FAKEARC_SLEEP_MS", "20000"}, {"FAKEARC_WHEN", c.when}, {"FAKEARC_STDIN", "1"}});
    RunResult r = Run(c.program, c.args, 'C', "WORK", Env(env),
                      [&](pid_t pid) {
                        sent = AwaitArchiverRecord(std::string("arg=") + c.when) && kill(-pid, SIGINT) == 0;
                      });
    ASSERT_TRUE(sent);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.console, c.console);
    // Ended by the break, the archiver gave no verdict: nothing was processed.
    std::string errors = c.errors;
    if (std::size_t at = errors.find("@B"); at != std::string::npos) errors.replace(at, 2, HostPath('B'));
    EXPECT_EQ(r.errors, errors + c.program + ": 3 found, " + std::to_string(c.processed) +
                            " processed, 0 logged, 0 passed over\n");
    std::vector<ArchiverRun> runs = ArchiverRuns();
    ASSERT_FALSE(runs.empty());
    EXPECT_NE(runs.back().cmdline.find("A1.ARC"), std::string::npos);
    EXPECT_EQ(Stamp('B', "ARCS/A1.ARC"), kStamp);
    EXPECT_EQ(DosAttr('B', "ARCS/A1.ARC"), 0);
    EXPECT_EQ(ReadFile('B', "ARCS/A2.ARC"), "x");
    EXPECT_EQ(List('B', ""), c.root_after);
    // No log: the empty one the run made is gone.
    EXPECT_EQ(List('C', ""), (std::vector<std::string>{"TOOLS", "WORK"}));
  }
}

// With several archivers at once a break to the tool alone reaches every
// archiver through the machine: no more start, every archive in flight gets
// its date, time and attributes back, none is logged, and the run ends with 255.
TEST_F(BreakTest, BreakWithSeveralArchiversAtOncePutsBackEveryArchiveInFlight) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* when;
    const char* banner;
  } cases[] = {
      {"tamvin", {"-j", "4", "B:\\ARCS\\*"}, "/T", "TAMVIN version 2.00"},
      {"brisel", {"--jobs=4", "B:\\ARCS\\*", "X"}, "-d", "BRISEL version 2.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    std::filesystem::remove(archiver_log_);
    bool sent = false;
    RunResult r = Run(c.program, c.args, 'C', "WORK",
                      Env({{"FAKEARC_SLEEP_MS", "20000"}, {"FAKEARC_WHEN", c.when}}), [&](pid_t pid) {
                        sent = AwaitArchiverRecord("A1.ARC") && AwaitArchiverRecord("A2.ARC") &&
                               AwaitArchiverRecord("A3.ARC") && kill(pid, SIGINT) == 0;
                      });
    ASSERT_TRUE(sent);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.console, Messages({c.banner}) + "^C\r\n");
    EXPECT_EQ(r.errors, std::string(c.program) + ": 3 found, 0 processed, 0 logged, 0 passed over\n");
    EXPECT_EQ(ArchiverRuns().size(), 3u);
    for (const char* n : {"A1.ARC", "A2.ARC", "A3.ARC"}) {
      EXPECT_EQ(Stamp('B', std::string("ARCS/") + n), kStamp) << n;
      EXPECT_EQ(DosAttr('B', std::string("ARCS/") + n), 0) << n;
    }
    EXPECT_EQ(List('C', ""), (std::vector<std::string>{"TOOLS", "WORK"}));
  }
}

// KELMOR with several archives at once: a break while their unpackers run
// or while their packers run ends every archiver, shows each archive's
// lines in worklist order, logs none and puts every archive back. Members
// unpacked from an archive still as it was go; members a packer may have
// committed from stay, as with one archive at a time, and are named.
TEST_F(BreakTest, BreakWithSeveralArchivesAtOnceInKelmor) {
  struct Case {
    const char* when;
    bool packing;
    std::vector<std::string> root_after;  // of drive B
  } cases[] = {
      {"-r", false, {"ARCS"}},
      {"-a", true, {"ARCS", "TEMP.$$$", "TEMP.$01", "TEMP.$02"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    std::filesystem::remove(archiver_log_);
    bool sent = false;
    RunResult r = Run("kelmor", {"-j", "4", "B:\\ARCS\\*"}, 'C', "WORK",
                      Env({{"FAKEARC_SLEEP_MS", "20000"}, {"FAKEARC_WHEN", c.when}}), [&](pid_t pid) {
                        const std::string cmd = std::string(c.when) + " B:\\ARCS\\";
                        sent = AwaitArchiverRecord(cmd + "A1.ARC") && AwaitArchiverRecord(cmd + "A2.ARC") &&
                               AwaitArchiverRecord(cmd + "A3.ARC") && kill(pid, SIGINT) == 0;
                      });
    ASSERT_TRUE(sent);
    EXPECT_EQ(r.status, 255);
    std::string console = Messages({"KELMOR version 2.00"});
    std::string kept;
    const char* exts[] = {"$$$", "$01", "$02"};
    for (int i = 0; i < 3; ++i) {
      const std::string name = "B:\\ARCS\\A" + std::to_string(i + 1) + ".ARC";
      console += Messages({"Get archive pass...", "Next file to process is " + name});
      if (c.packing) {
        console += Messages({"Kelmor pass..."});
        kept += "kelmor: " + HostPath('B', std::string("TEMP.") + exts[i]) + ": holds the members of " + name +
                ", which may be their only copy; check them, then remove it\n";
      }
    }
    EXPECT_EQ(r.console, console + "^C\r\n");
    EXPECT_EQ(r.errors, kept + "kelmor: 3 found, " + (c.packing ? "3" : "0") + " processed, 0 logged, 0 passed over\n");
    EXPECT_EQ(ArchiverRuns().size(), c.packing ? 6u : 3u);
    for (const char* n : {"A1.ARC", "A2.ARC", "A3.ARC"}) {
      EXPECT_EQ(Stamp('B', std::string("ARCS/") + n), kStamp) << n;
      EXPECT_EQ(DosAttr('B', std::string("ARCS/") + n), 0) << n;
      if (!c.packing) {
        EXPECT_EQ(ReadFile('B', std::string("ARCS/") + n), "x") << n;
      }
    }
    EXPECT_EQ(List('B', ""), c.root_after);
    EXPECT_EQ(List('C', ""), (std::vector<std::string>{"TOOLS", "WORK"}));
    for (const char* ext : exts) std::filesystem::remove_all(HostPath('B', std::string("TEMP.") + ext));
    for (const char* n : {"A1.ARC", "A2.ARC", "A3.ARC"}) {
      WriteFile('B', std::string("ARCS/") + n, "x");
      SetStamp('B', std::string("ARCS/") + n, kStamp);
    }
  }
}

// An archiver ended by a break signal the run never saw (sent to it alone)
// is its verdict on the archive: logged as any failure, and the run goes on.
TEST_F(BreakTest, AnArchiverEndedByABreakTheRunDidNotSeeIsLogged) {
  RunResult r = Run("tamvin", {"B:\\ARCS\\*"}, 'C', "WORK", Env({{"FAKEARC_EXIT_A2", "SIGINT"}}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Tails().size(), 3u);
  EXPECT_EQ(ReadFile('C', "TAMVIN.LOG"), "ERROR IN FILE - B:\\ARCS\\A2.ARC\r\n");
  EXPECT_EQ(r.errors, "tamvin: 3 found, 3 processed, 1 logged, 0 passed over\n");
}

// A break that lands in KELMOR's delete pass stops it at its message: the
// re-packed archive is back in its state, and the exit cleanup empties and
// removes the scratch directory (its members are copies of an archive the
// packer finished), so the next run starts as if nothing had happened.
TEST_F(BreakTest, BreakInKelmorsDeletePass) {
  RunResult r = Run("kelmor", {"B:\\ARCS\\*"}, 'C', "WORK", Env({{"FAKEARC_BREAK", "1"}, {"FAKEARC_WHEN", "-a"}}));
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.console, Messages({"KELMOR version 2.00", "Get archive pass...",
                                 "Next file to process is B:\\ARCS\\A1.ARC", "Kelmor pass..."}) +
                           "\r\n^C\r\n");
  EXPECT_EQ(r.errors, "kelmor: 3 found, 1 processed, 0 logged, 0 passed over\n");
  EXPECT_EQ(ReadFile('B', "ARCS/A1.ARC"), "xadded \\temp.$$$\\*.*\r\n");
  EXPECT_EQ(Stamp('B', "ARCS/A1.ARC"), kStamp);
  EXPECT_EQ(DosAttr('B', "ARCS/A1.ARC"), 0);
  EXPECT_EQ(ReadFile('B', "ARCS/A2.ARC"), "x");
  EXPECT_EQ(List('B', ""), (std::vector<std::string>{"ARCS"}));
  EXPECT_EQ(List('C', ""), (std::vector<std::string>{"TOOLS", "WORK"}));
  RunResult next = Run("kelmor", {"B:\\ARCS\\*"}, 'C', "WORK", Env({}));
  EXPECT_EQ(next.status, 0) << next.console;
  EXPECT_EQ(List('B', ""), (std::vector<std::string>{"ARCS"}));
}

// A break that is already pending when the tool starts (blocked by the
// parent and sent before the exec) ends it with 255 like any other break:
// no archiver runs and nothing is left behind, whichever break signal it is
// and whichever way the start goes on (a run, a usage screen, --version).
TEST_F(BreakTest, BreakPendingAtTheStartEndsWith255) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int signal;
  } cases[] = {
      {"tamvin", {"B:\\ARCS\\*"}, SIGINT},
      {"brisel", {"B:\\ARCS\\*", "X"}, SIGTERM},
      {"quodrix", {"B:\\ARCS\\*", "Hi"}, SIGHUP},
      {"kelmor", {"B:\\ARCS\\*"}, SIGINT},
      {"brisel", {"B:\\ARCS\\*"}, SIGINT},  // the usage screen
      {"tamvin", {"--version"}, SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args[0] + " " + strsignal(c.signal));
    std::filesystem::remove(archiver_log_);
    pending_at_start_ = c.signal;
    RunResult r = Run(c.program, c.args, 'C', "WORK", Env({}));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(Tails(), std::vector<std::string>{});
    EXPECT_EQ(List('B', ""), std::vector<std::string>{"ARCS"});
    EXPECT_EQ(List('C', ""), (std::vector<std::string>{"TOOLS", "WORK"}));
  }
}

}  // namespace
}  // namespace itest
