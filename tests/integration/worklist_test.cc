// Worklist, archiver discovery, job log and DOS error reports, run through
// each tool with the fake archiver.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/integration/harness.h"

namespace itest {
namespace {

struct ToolLines {
  const char* program;
  std::vector<std::string> extra_args;  // after the pattern
  // The archiver command tails of one archive.
  std::vector<std::string> (*tails)(const std::string& path);
};

std::vector<ToolLines> Tools() {
  return {
      {"tamvin", {}, [](const std::string& p) { return std::vector<std::string>{"/T " + p}; }},
      {"brisel", {"X.BAK"}, [](const std::string& p) { return std::vector<std::string>{"-d " + p + "   X.BAK"}; }},
      {"quodrix", {"Hi"}, [](const std::string& p) { return std::vector<std::string>{"-x " + p}; }},
      {"kelmor", {}, [](const std::string& p) {
         return std::vector<std::string>{"-r " + p + " \\temp.$$$", "-a " + p + " \\temp.$$$\\*.*"};
       }},
  };
}

class WorklistTest : public Sandbox {
 protected:
  void InstallAll(char drive, const std::string& dir) {
    for (const char* n : {"PKPAK.EXE", "PKUNPAK.EXE", "PKARC.EXE", "PKXARC.EXE"}) InstallArchiver(drive, dir, n);
  }
  std::map<std::string, std::string> Env(const std::string& worklist_host) {
    return {{"DOS_PATH", "C:\\TOOLS"}, {"FAKEARC_PEEK", worklist_host}};
  }
  void CheckRun(const ToolLines& t, const std::string& pattern, char drive, const std::string& cwd,
                const std::string& worklist_host, const std::vector<std::string>& paths,
                const std::vector<std::string>& options = {}) {
    std::error_code ec;
    std::filesystem::remove(archiver_log_, ec);
    std::vector<std::string> args = options;
    args.push_back(pattern);
    args.insert(args.end(), t.extra_args.begin(), t.extra_args.end());
    RunResult r = Run(t.program, args, drive, cwd, Env(worklist_host));
    EXPECT_EQ(r.status, 0) << r.console;
    std::string lines;
    std::vector<std::string> tails;
    for (const auto& p : paths) {
      lines += p + "\r\n";
      for (const auto& tail : t.tails(p)) tails.push_back(tail);
    }
    EXPECT_EQ(Tails(), tails) << r.console;
    for (const auto& run : ArchiverRuns()) EXPECT_EQ(run.peek, lines);
    EXPECT_FALSE(std::filesystem::exists(worklist_host)) << "worklist left behind";
    EXPECT_EQ(r.console.find("Logging error"), std::string::npos) << r.console;
  }
};

TEST_F(WorklistTest, PatternInTheCurrentDirectory) {
  InstallAll('C', "TOOLS");
  for (const char* n : {"A1.ARC", "A2.arc", "B1.ARC", "A3.ZIP"}) WriteFile('C', std::string("WORK/") + n, "x");
  for (const ToolLines& t : Tools()) {
    SCOPED_TRACE(t.program);
    CheckRun(t, "A*", 'C', "WORK", HostPath('C', "ARCSTODO.$$$"), {"C:\\WORK\\A1.ARC", "C:\\WORK\\A2.arc"});
  }
}

TEST_F(WorklistTest, PatternOnAnotherDriveListsThereAndLogsAtHome) {
  InstallAll('C', "TOOLS");
  WriteFile('B', "ARCS/A1.ARC", "x");
  WriteFile('B', "ARCS/AB.ARC", "x");
  MakeDir('C', "WORK");
  for (const ToolLines& t : Tools()) {
    SCOPED_TRACE(t.program);
    CheckRun(t, "B:\\ARCS\\A*.ZIP", 'C', "WORK", HostPath('B', "ARCSTODO.$$$"),
             {"B:\\ARCS\\A1.ARC", "B:\\ARCS\\AB.ARC"});
  }
}

TEST_F(WorklistTest, ArchivesInARootHaveOneBackslash) {
  InstallAll('C', "TOOLS");
  WriteFile('D', "Z1.ARC", "x");
  for (const ToolLines& t : Tools()) {
    SCOPED_TRACE(t.program);
    CheckRun(t, "D:\\Z*", 'C', "", HostPath('D', "ARCSTODO.$$$"), {"D:\\Z1.ARC"});
    CheckRun(t, "D:Z*", 'C', "", HostPath('D', "ARCSTODO.$$$"), {"D:\\Z1.ARC"});
  }
}

// -r lists the tree below the pattern's folder in pre-order, for every
// tool, and the option never reaches the DOS command line.
TEST_F(WorklistTest, RecurseListsTheTreeInPreOrder) {
  InstallAll('C', "TOOLS");
  for (const char* f : {"BBS/B1.ARC", "BBS/A1.ARC", "BBS/ZIP/A2.ARC", "BBS/NEW/A3.ARC", "BBS/NEW/OLD/A4.ARC"}) {
    WriteFile('C', f, "x");
  }
  MakeDir('C', "WORK");
  for (const ToolLines& t : Tools()) {
    for (const char* option : {"-r", "--recurse"}) {
      SCOPED_TRACE(std::string(t.program) + " " + option);
      CheckRun(t, "\\BBS\\A*", 'C', "WORK", HostPath('C', "ARCSTODO.$$$"),
               {"C:\\BBS\\A1.ARC", "C:\\BBS\\NEW\\A3.ARC", "C:\\BBS\\NEW\\OLD\\A4.ARC", "C:\\BBS\\ZIP\\A2.ARC"},
               {option});
    }
  }
}

// The tree is one job: one log, one summary line, and the screen's "No ARC
// files" only when no folder of the tree holds one.
TEST_F(WorklistTest, RecurseMakesOneJobOfTheTree) {
  InstallAll('C', "TOOLS");
  WriteFile('C', "BBS/A/BAD1.ARC", "x");
  WriteFile('C', "BBS/B/GOOD.ARC", "x");
  WriteFile('C', "BBS/B/C/BAD2.ARC", "x");
  MakeDir('C', "BBS/EMPTY/INNER");
  MakeDir('C', "WORK");
  RunResult r = Run("tamvin", {"-r", "\\BBS\\*"}, 'C', "WORK",
                    {{"DOS_PATH", "C:\\TOOLS"}, {"FAKEARC_EXIT_BAD1", "1"}, {"FAKEARC_EXIT_BAD2", "1"}});
  EXPECT_EQ(r.status, 1) << r.console;
  EXPECT_EQ(ReadFile('C', "TAMVIN.LOG"), "ERROR IN FILE - C:\\BBS\\A\\BAD1.ARC\r\nERROR IN FILE - C:\\BBS\\B\\C\\BAD2.ARC\r\n");
  EXPECT_EQ(r.errors, "tamvin: 3 found, 3 processed, 2 logged, 0 passed over\n");
  EXPECT_EQ(r.console.find("See \\TAMVIN.LOG"), r.console.rfind("See \\TAMVIN.LOG"));
  EXPECT_EQ(r.console.find("No ARC files"), std::string::npos);

  r = Run("tamvin", {"-r", "\\BBS\\EMPTY\\*"}, 'C', "WORK", {{"DOS_PATH", "C:\\TOOLS"}});
  EXPECT_EQ(r.status, 0);
  std::string banner = r.console.substr(0, r.console.find("\r\n", 2) + 2);
  EXPECT_EQ(r.console, banner + "\r\nNo ARC files to process...\r\n");
  EXPECT_EQ(r.errors, "tamvin: 0 found, 0 processed, 0 logged, 0 passed over\n");
}

TEST_F(WorklistTest, RelativeDirectoryPartIsAppliedOnce) {
  InstallAll('C', "TOOLS");
  WriteFile('C', "WORK/ARCS/A1.ARC", "x");
  ToolLines t = Tools()[0];
  CheckRun(t, "ARCS\\A*", 'C', "WORK", HostPath('C', "ARCSTODO.$$$"), {"C:\\WORK\\ARCS\\A1.ARC"});
}

TEST_F(WorklistTest, NothingMatchesOrNoDirectory) {
  InstallAll('C', "TOOLS");
  MakeDir('C', "WORK");
  for (const ToolLines& t : Tools()) {
    SCOPED_TRACE(t.program);
    // A missing directory, an unmapped drive and wildcards in the directory part find nothing.
    for (std::string pattern : {"A*", "Q:A*", "C:\\W*\\A*"}) {
      SCOPED_TRACE(pattern);
      std::vector<std::string> args{pattern};
      args.insert(args.end(), t.extra_args.begin(), t.extra_args.end());
      RunResult r = Run(t.program, args, 'C', "WORK", Env(""));
      std::string banner = r.console.substr(0, r.console.find("\r\n", 2) + 2);
      bool kelmor = std::string(t.program) == "kelmor";
      // An empty folder is a finished run; a folder or drive that is not
      // there is not, though the screen says the same.
      EXPECT_EQ(r.status, pattern != "A*" ? 2 : 0);
      if (kelmor && pattern == "Q:A*") {
        EXPECT_EQ(r.console, banner + "\r\nDOS error - 15\r\n");
      } else if (kelmor && pattern != "A*") {
        EXPECT_EQ(r.console, banner + "\r\nPath not found...\r\n");
      } else {
        EXPECT_EQ(r.console, banner + "\r\nNo ARC files to process...\r\n");
      }
      EXPECT_TRUE(Tails().empty());
      EXPECT_EQ(List('C', ""), (std::vector<std::string>{"TOOLS", "WORK"}));
    }
  }
}

// A directory deeper than a current directory may be can be searched but
// not entered: no tool may name its archives as lying in the current
// directory (where another file of that name stands), so every tool stops
// with "Path not found...", by an absolute pattern or a relative one.
// Standard error says why: the folder's depth and the limit.
TEST_F(WorklistTest, DirectoryThatCannotBeEnteredIsPathNotFound) {
  InstallAll('C', "TOOLS");
  const std::string deep = std::string(30, 'D') + "/" + std::string(35, 'E');  // 66 characters
  std::string dos_deep = deep;
  dos_deep[30] = '\\';
  WriteFile('C', deep + "/AY.ARC", "deep");
  WriteFile('C', "AY.ARC", "root");
  WriteFile('C', "WORK/AY.ARC", "work");
  struct Case {
    const char* what;
    std::string pattern;
    const char* cwd;
  } cases[] = {
      {"absolute", "C:\\" + dos_deep + "\\A*", "WORK"},
      {"relative", dos_deep + "\\A*", ""},
  };
  for (const Case& c : cases) {
    for (const ToolLines& t : Tools()) {
      SCOPED_TRACE(std::string(c.what) + " " + t.program);
      std::filesystem::remove(archiver_log_);
      std::vector<std::string> args{c.pattern};
      args.insert(args.end(), t.extra_args.begin(), t.extra_args.end());
      RunResult r = Run(t.program, args, 'C', c.cwd, Env(""));
      EXPECT_EQ(r.status, 2);
      std::string banner = r.console.substr(0, r.console.find("\r\n", 2) + 2);
      EXPECT_EQ(r.console, banner + "\r\nPath not found...\r\n");
      EXPECT_NE(r.errors.find(std::string(t.program) + ": " + HostPath('C', deep) +
                              ": the folder is 66 characters deep on C: and DOS enters at most 64; "),
                std::string::npos)
          << r.errors;
      EXPECT_TRUE(Tails().empty());
      EXPECT_EQ(ReadFile('C', "WORK/AY.ARC"), "work");
      EXPECT_EQ(ReadFile('C', "AY.ARC"), "root");
      EXPECT_EQ(ReadFile('C', deep + "/AY.ARC"), "deep");
      EXPECT_EQ(List('C', ""), (std::vector<std::string>{"AY.ARC", std::string(30, 'D'), "TOOLS", "WORK"}));
    }
  }
}

TEST_F(WorklistTest, MissingArchiversAreReportedBeforeNoFiles) {
  MakeDir('C', "WORK");
  const char* kCheck = "Check path and attribute of executable...";
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* first;
  } cases[] = {
      {"tamvin", {"A*"}, "PKUNPAK.EXE not accessible on path..."},
      {"brisel", {"A*", "X"}, "PKPAK not accessible on path..."},
      {"quodrix", {"A*"}, "PKPAK not accessible on path..."},
      {"kelmor", {"A*"}, "PKPAK.EXE and PKUNPAK.EXE not accessible on path..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    RunResult r = Run(c.program, c.args, 'C', "WORK", {{"DOS_PATH", "C:\\TOOLS"}});
    EXPECT_EQ(r.status, 2);
    std::string tail = std::string("\r\n") + c.first + "\r\n\r\n" + kCheck + "\r\n";
    ASSERT_GE(r.console.size(), tail.size());
    EXPECT_EQ(r.console.substr(r.console.size() - tail.size()), tail);
    EXPECT_EQ(List('C', ""), std::vector<std::string>{"WORK"});
  }
  // With archives there, the summary counts them all, not only the first
  // match the list began with before the archivers were looked for.
  for (const char* n : {"WORK/A1.ARC", "WORK/A2.ARC", "WORK/A3.ARC"}) WriteFile('C', n, "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    RunResult r = Run(c.program, c.args, 'C', "WORK", {{"DOS_PATH", "C:\\TOOLS"}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.errors, std::string(c.program) + ": 3 found, 0 processed, 0 logged, 0 passed over\n");
    EXPECT_EQ(List('C', ""), std::vector<std::string>{"WORK"});
  }
}

TEST_F(WorklistTest, FallbackArchiversAndPairsTakenOnlyWhole) {
  WriteFile('C', "WORK/A1.ARC", "x");
  InstallArchiver('C', "TOOLS", "PKARC.EXE");
  InstallArchiver('C', "TOOLS", "PKUNPAK.EXE");
  std::map<std::string, std::string> env{{"DOS_PATH", "C:\\TOOLS"}};
  Run("brisel", {"A*", "X"}, 'C', "WORK", env);
  Run("quodrix", {"A*"}, 'C', "WORK", env);
  Run("tamvin", {"A*"}, 'C', "WORK", env);
  std::vector<std::string> programs;
  for (const auto& run : ArchiverRuns()) programs.push_back(run.program);
  EXPECT_EQ(programs, (std::vector<std::string>{"PKARC.EXE", "PKARC.EXE", "PKUNPAK.EXE"}));
  // PKUNPAK.EXE with PKARC.EXE is no pair for KELMOR.
  RunResult r = Run("kelmor", {"A*"}, 'C', "WORK", env);
  EXPECT_NE(r.console.find("PKPAK.EXE and PKUNPAK.EXE not accessible on path..."), std::string::npos);
}

TEST_F(WorklistTest, ReadOnlyArchiverCountsAsAbsentAndMissingPathElementsAreSkipped) {
  WriteFile('C', "WORK/A1.ARC", "x");
  InstallArchiver('C', "RO", "PKUNPAK.EXE");
  std::filesystem::permissions(HostPath('C', "RO/PKUNPAK.EXE"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  std::filesystem::permissions(HostPath('C', "RO/PKUNPAK.EXE"), std::filesystem::perms::group_write |
                               std::filesystem::perms::others_write, std::filesystem::perm_options::remove);
  RunResult r = Run("tamvin", {"A*"}, 'C', "WORK", {{"DOS_PATH", "Q:\\BIN;C:\\NOWHERE;C:\\RO"}});
  EXPECT_NE(r.console.find("Check path and attribute of executable..."), std::string::npos) << r.console;
  InstallArchiver('C', "TOOLS", "PKUNPAK.EXE");
  r = Run("tamvin", {"A*"}, 'C', "WORK", {{"DOS_PATH", "Q:\\BIN;C:\\NOWHERE;C:\\RO;C:\\TOOLS"}});
  ASSERT_EQ(Tails(), std::vector<std::string>{"/T C:\\WORK\\A1.ARC"}) << r.console;
}

// The current directory is the collection: archivers of the same names
// there (an old DOS copy, or a program someone planted) are never taken;
// the suite's own on the PATH are, and without them the run stops with
// the archivers not found, having run nothing.
TEST_F(WorklistTest, ArchiversAreNeverTakenFromTheCollection) {
  const std::string marker = HostPath('C', "PLANTED.RAN");
  const struct {
    const char* what;
    std::string content;
  } planted[] = {
      {"a DOS program", std::string("MZ\x90\x00\x03\x00\x00\x00", 8)},
      {"a host program", "#!/bin/sh\n: > '" + marker + "'\n"},
  };
  InstallAll('C', "TOOLS");
  WriteFile('C', "WORK/A1.ARC", "x");
  for (const auto& p : planted) {
    for (const char* n : {"PKPAK.EXE", "PKUNPAK.EXE", "PKARC.EXE", "PKXARC.EXE"}) {
      WriteFile('C', std::string("WORK/") + n, p.content);
      std::filesystem::permissions(HostPath('C', std::string("WORK/") + n), std::filesystem::perms::owner_all);
    }
    for (const ToolLines& t : Tools()) {
      SCOPED_TRACE(std::string(p.what) + ", " + t.program);
      std::vector<std::string> args{"A*"};
      args.insert(args.end(), t.extra_args.begin(), t.extra_args.end());
      std::filesystem::remove(archiver_log_);
      RunResult r = Run(t.program, args, 'C', "WORK", {{"DOS_PATH", "C:\\TOOLS"}});
      EXPECT_EQ(r.status, 0) << r.console;
      EXPECT_EQ(Tails(), t.tails("C:\\WORK\\A1.ARC"));
      r = Run(t.program, args, 'C', "WORK", {});
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.console.find("not accessible on path..."), std::string::npos) << r.console;
      EXPECT_EQ(Tails(), t.tails("C:\\WORK\\A1.ARC"));  // nothing more ran
      EXPECT_FALSE(std::filesystem::exists(marker));
    }
  }
}

// A candidate on the PATH that the host cannot start as a program counts as
// absent, as a read-only one does: the search goes on to the next element,
// and finds nothing when there is none.
TEST_F(WorklistTest, ACandidateTheHostCannotStartCountsAsAbsent) {
  const struct {
    const char* what;
    std::string content;
    std::filesystem::perms perms;
  } cases[] = {
      {"a text", "not a program", std::filesystem::perms::owner_all},
      {"a DOS program", std::string("MZ\x90\x00\x03\x00\x00\x00", 8), std::filesystem::perms::owner_all},
      {"a host program the user may not execute", "#!/bin/sh\n",
       std::filesystem::perms::owner_read | std::filesystem::perms::owner_write},
  };
  WriteFile('C', "WORK/A1.ARC", "x");
  InstallAll('C', "TOOLS");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* n : {"PKUNPAK.EXE", "PKXARC.EXE"}) {
      WriteFile('C', std::string("BAD/") + n, c.content);
      std::filesystem::permissions(HostPath('C', std::string("BAD/") + n), c.perms);
    }
    std::filesystem::remove(archiver_log_);
    RunResult r = Run("tamvin", {"A*"}, 'C', "WORK", {{"DOS_PATH", "C:\\BAD;C:\\TOOLS"}});
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(Tails(), std::vector<std::string>{"/T C:\\WORK\\A1.ARC"});
    r = Run("tamvin", {"A*"}, 'C', "WORK", {{"DOS_PATH", "C:\\BAD"}});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.console.find("PKUNPAK.EXE not accessible on path..."), std::string::npos) << r.console;
    EXPECT_EQ(Tails(), std::vector<std::string>{"/T C:\\WORK\\A1.ARC"});
  }
}

TEST_F(WorklistTest, JobLogCreatedThenRemovedOrPointedTo) {
  InstallAll('C', "TOOLS");
  WriteFile('B', "ARCS/GOOD.ARC", "x");
  WriteFile('B', "ARCS/BAD.ARC", "x");
  MakeDir('C', "WORK");
  std::map<std::string, std::string> env{{"DOS_PATH", "C:\\TOOLS"}};
  RunResult r = Run("tamvin", {"B:\\ARCS\\GOOD"}, 'C', "WORK", env);
  EXPECT_FALSE(Exists('C', "TAMVIN.LOG"));
  EXPECT_EQ(r.console.find("See \\TAMVIN.LOG"), std::string::npos);

  env["FAKEARC_EXIT_BAD"] = "1";
  r = Run("tamvin", {"B:\\ARCS\\*"}, 'C', "WORK", env);
  EXPECT_EQ(ReadFile('C', "TAMVIN.LOG"), "ERROR IN FILE - B:\\ARCS\\BAD.ARC\r\n");
  EXPECT_NE(r.console.find("\r\nLogging error...\r\n"), std::string::npos);
  EXPECT_NE(r.console.find("\r\nSee \\TAMVIN.LOG in your default drive root directory...\r\n"), std::string::npos);

  // Entries stay across runs; a run without failures still points to them.
  r = Run("tamvin", {"B:\\ARCS\\GOOD"}, 'C', "WORK", env);
  EXPECT_EQ(ReadFile('C', "TAMVIN.LOG"), "ERROR IN FILE - B:\\ARCS\\BAD.ARC\r\n");
  EXPECT_NE(r.console.find("See \\TAMVIN.LOG"), std::string::npos);
}

// An archiver another process holds open and locked at the search (as
// another run's open for writing holds it, say in its own search) is still
// found, and started: the search takes no hold and meets none.
TEST_F(WorklistTest, AnArchiverAnotherProcessHoldsIsFoundAndStarted) {
  WriteFile('C', "WORK/A1.ARC", "x");
  const struct {
    const char* program;
    std::vector<std::string> args;
    const char* archiver;
    std::string tail;
  } cases[] = {
      {"tamvin", {"A*"}, "PKUNPAK.EXE", "/T C:\\WORK\\A1.ARC"},
      {"brisel", {"A*", "X"}, "PKPAK.EXE", "-d C:\\WORK\\A1.ARC   X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    std::filesystem::remove_all(HostPath('C', "TOOLS"));
    std::filesystem::remove(archiver_log_);
    InstallArchiver('C', "TOOLS", c.archiver);  // no fallback beside it
    const int held = open(HostPath('C', std::string("TOOLS/") + c.archiver).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    RunResult r = Run(c.program, c.args, 'C', "WORK", {{"DOS_PATH", "C:\\TOOLS"}});
    close(held);
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(Tails(), std::vector<std::string>{c.tail});
  }
}

// Found on the PATH, then made into a file the host cannot start before
// its start (by the first archive's run): the start fails with the
// machine's code and the run ends there.
TEST_F(WorklistTest, ChildThatCannotStartIsADosError) {
  WriteFile('C', "WORK/A1.ARC", "x");
  WriteFile('C', "WORK/A2.ARC", "x");
  InstallAll('C', "TOOLS");
  RunResult r = Run("brisel", {"A*", "X"}, 'C', "WORK",
                    {{"DOS_PATH", "C:\\TOOLS"}, {"FAKEARC_SPOIL", HostPath('C', "TOOLS/PKPAK.EXE")}});
  EXPECT_NE(r.console.find("\r\nDOS error - 11\r\n"), std::string::npos) << r.console;
  EXPECT_EQ(Tails(), std::vector<std::string>{"-d C:\\WORK\\A1.ARC   X"});
  EXPECT_FALSE(Exists('C', "ARCSTODO.$$$"));
  // The run ended before the log was reported, so the empty log stays.
  EXPECT_EQ(ReadFile('C', "BRISEL.LOG"), "");
}

TEST_F(WorklistTest, ChildKilledBySignalIsLogged) {
  WriteFile('C', "WORK/A1.ARC", "x");
  InstallAll('C', "TOOLS");
  RunResult r = Run("tamvin", {"A*"}, 'C', "WORK", {{"DOS_PATH", "C:\\TOOLS"}, {"FAKEARC_EXIT", "SIGSEGV"}});
  EXPECT_EQ(ReadFile('C', "TAMVIN.LOG"), "ERROR IN FILE - C:\\WORK\\A1.ARC\r\n") << r.console;
}

TEST_F(WorklistTest, LogThatCannotBeCreatedIsADosError) {
  WriteFile('C', "WORK/A1.ARC", "x");
  InstallAll('C', "TOOLS");
  MakeDir('C', "TAMVIN.LOG");
  RunResult r = Run("tamvin", {"A*"}, 'C', "WORK", {{"DOS_PATH", "C:\\TOOLS"}});
  EXPECT_NE(r.console.find("\r\nFile access denied...\r\n"), std::string::npos) << r.console;
  EXPECT_TRUE(Tails().empty());
  EXPECT_FALSE(Exists('C', "ARCSTODO.$$$"));
}

TEST_F(WorklistTest, WorklistThatCannotBeCreatedIsADosError) {
  WriteFile('C', "WORK/A1.ARC", "x");
  InstallAll('C', "TOOLS");
  MakeDir('C', "ARCSTODO.$$$");
  for (const ToolLines& t : Tools()) {
    SCOPED_TRACE(t.program);
    std::vector<std::string> args{"A*"};
    args.insert(args.end(), t.extra_args.begin(), t.extra_args.end());
    RunResult r = Run(t.program, args, 'C', "WORK", {{"DOS_PATH", "C:\\TOOLS"}});
    if (std::string(t.program) == "kelmor") {
      // KELMOR refuses to run over work names it did not make.
      EXPECT_NE(r.console.find("All of these items needed, please check root directory..."), std::string::npos);
    } else {
      EXPECT_NE(r.console.find("\r\nFile access denied...\r\n"), std::string::npos) << r.console;
    }
    EXPECT_TRUE(Tails().empty());
  }
}

}  // namespace
}  // namespace itest

namespace itest {
namespace {

TEST_F(WorklistTest, ArchiveNameTooLongForAFileNameIsLoggedNotTouched) {
  InstallAll('C', "TOOLS");
  std::string long_name = std::string(80, 'L') + ".ARC";
  WriteFile('C', "WORK/" + long_name, "x");
  WriteFile('C', "WORK/" + std::string(80, 'L').substr(0, 70), "other file");
  RunResult r = Run("tamvin", {"L*"}, 'C', "WORK", {{"DOS_PATH", "C:\\TOOLS"}});
  EXPECT_TRUE(Tails().empty()) << r.console;
  EXPECT_EQ(ReadFile('C', "TAMVIN.LOG"), "ERROR IN FILE - C:\\WORK\\" + long_name + "\r\n");
}

}  // namespace
}  // namespace itest
