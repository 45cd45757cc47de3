// The conventions a Linux user expects of the four commands: exit codes in
// the scheme of the common archivers, a summary line on standard error,
// --help and --version, a pattern the shell expanded, and hints for patterns
// that cannot mean what was typed. The DOS screen stays as it was.
#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/integration/harness.h"

namespace itest {
namespace {

constexpr int kReadOnly = 1;
constexpr int kHidden = 2;
constexpr int kArchive = 32;

class ConventionsTest : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    for (const char* n : {"PKPAK.EXE", "PKUNPAK.EXE"}) InstallArchiver('C', "TOOLS", n);
    MakeDir('C', "WORK");
  }
  std::map<std::string, std::string> Env(std::map<std::string, std::string> more = {}) {
    more.emplace("DOS_PATH", "C:\\TOOLS");
    return more;
  }
};

// Every way out has its code: 0 finished, 1 a warning, 2 an error message, 7
// refused before anything was touched (255: the break tests).
TEST_F(ConventionsTest, EachWayOutHasItsExitCode) {
  WriteFile('C', "WORK/A1.ARC", "x");
  WriteFile('C', "WORK/BAD.ARC", "x");
  struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
  } cases[] = {
      {"finished, nothing logged", "tamvin", {"A*"}, Env(), 0},
      {"no archive matched", "tamvin", {"Z*"}, Env(), 0},
      {"finished, an archive logged", "tamvin", {"*"}, Env({{"FAKEARC_EXIT_BAD", "1"}}), 1},
      {"QUODRIX's packer refused an archive", "quodrix", {"*", "Hi"}, Env({{"FAKEARC_EXIT_BAD", "1"}}), 1},
      {"the pattern's folder is not there", "tamvin", {"C:\\NOSUCH\\A*"}, Env(), 2},
      {"a hint, and nothing matched", "tamvin", {"\\WORK/A*"}, Env(), 2},
      {"the archivers not found", "brisel", {"A*", "X"}, {{"DOS_PATH", "C:\\NONE"}}, 2},
      {"an error message", "kelmor", {"C:\\NOSUCH\\A*"}, Env(), 2},
      {"the usage screen", "brisel", {"A*"}, Env(), 7},
      {"the match-all guard", "brisel", {"A*", "*.*"}, Env(), 7},
      {"the DOS version", "tamvin", {"A*"}, Env({{"DOS_VERSION", "2.11"}}), 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = Run(c.program, c.args, 'C', "WORK", c.env);
    EXPECT_EQ(r.status, c.status) << r.console;
    for (const char* log : {"TAMVIN.LOG", "BRISEL.LOG"}) std::filesystem::remove(HostPath('C', log));
  }
}

// After the run one line on standard error tells what became of the
// archives; a collection that is all read-only does not look tested.
TEST_F(ConventionsTest, SummaryLineOnStandardErrorBesideAnUnchangedScreen) {
  WriteFile('C', "WORK/A1.ARC", "x");
  WriteFile('C', "WORK/A2.ARC", "x");
  WriteFile('C', "WORK/A3.ARC", "x");
  WriteFile('C', "WORK/A4.ARC", "x");
  SetDosAttr('C', "WORK/A3.ARC", kReadOnly | kArchive);
  SetDosAttr('C', "WORK/A4.ARC", kHidden | kArchive);
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::string console;
    std::string summary;
  } cases[] = {
      {"tamvin", {"A*"},
       "\r\nTAMVIN version 2.00\r\n\r\nLogging error...\r\n\r\n"
       "See \\TAMVIN.LOG in your default drive root directory...\r\n",
       "tamvin: 4 found, 2 processed, 1 logged, 2 passed over (1 read-only, 1 hidden)\n"},
      {"quodrix", {"A*", "Hi"}, "\r\nQUODRIX version 2.00\r\n",
       "quodrix: 4 found, 2 processed, 0 logged, 2 passed over (1 read-only, 1 hidden), 1 refused by the packer\n"},
      {"brisel", {"Z*", "X"}, "\r\nBRISEL version 2.00\r\n\r\nNo ARC files to process...\r\n",
       "brisel: 0 found, 0 processed, 0 logged, 0 passed over\n"},
      // Refused before the search: no summary.
      {"brisel", {"A*"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + std::string(" ") + c.args[0]);
    RunResult r = Run(c.program, c.args, 'C', "WORK", Env({{"FAKEARC_EXIT_A2", "1"}}));
    if (!c.console.empty()) {
      EXPECT_EQ(r.console, c.console);
    }
    EXPECT_EQ(r.errors, c.summary);
  }
}

// The exit status tells a run that did its work from one that did not,
// and standard error says why; the screen stays as it was.
TEST_F(ConventionsTest, RunsThatDidNotDoTheirWorkSaySo) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // in WORK; "RO:" read-only, "DIR:" a folder, "FIFO:" a named pipe
    std::vector<std::string> args;   // of tamvin
    int status;
    std::string errors;
  } cases[] = {
      {"read-only beside a processed one, and a folder: silent", {"A1.ARC", "RO:A2.ARC", "DIR:A3.ARC"}, {"A*"}, 0,
       "tamvin: 3 found, 1 processed, 0 logged, 2 passed over (1 read-only, 1 folder)\n"},
      {"every archive read-only", {"RO:A1.ARC", "RO:A2.ARC"}, {"A*"}, 1,
       "tamvin: none of the 2 archives found was processed: each is read-only, hidden or system (as on a copy "
       "from a CD); clear those attributes or work on a writable copy\n"
       "tamvin: 2 found, 0 processed, 0 logged, 2 passed over (2 read-only)\n"},
      {"only a folder matches", {"DIR:A1.ARC"}, {"A*"}, 0,
       "tamvin: 1 found, 0 processed, 0 logged, 1 passed over (1 folder)\n"},
      {"one that cannot be opened", {"A1.ARC", "FIFO:A2.ARC"}, {"A*"}, 1,
       "tamvin: 2 found, 1 processed, 0 logged, 1 passed over (1 cannot be opened)\n"},
      {"-v names each one with its reason", {"A1.ARC", "RO:A2.ARC", "FIFO:A3.ARC"}, {"-v", "A*"}, 1,
       "tamvin: @/A2.ARC: passed over: read-only\n"
       "tamvin: @/A3.ARC: passed over: cannot be opened\n"
       "tamvin: 3 found, 1 processed, 0 logged, 2 passed over (1 read-only, 1 cannot be opened)\n"},
      {"an empty folder", {}, {"A*"}, 0, "tamvin: 0 found, 0 processed, 0 logged, 0 passed over\n"},
      {"a folder that is not there", {}, {"NOSUCH\\A*"}, 2,
       "tamvin: @/NOSUCH: no such folder\n"
       "tamvin: 0 found, 0 processed, 0 logged, 0 passed over\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(HostPath('C', "WORK"));
    MakeDir('C', "WORK");
    for (std::string f : c.files) {
      std::string kind = f.substr(0, f.find(':') + 1);
      std::string name = f.substr(kind.size());
      if (kind == "DIR:") {
        MakeDir('C', "WORK/" + name);
      } else if (kind == "FIFO:") {
        ASSERT_EQ(mkfifo(HostPath('C', "WORK/" + name).c_str(), 0644), 0);
      } else {
        WriteFile('C', "WORK/" + name, "x");
        if (kind == "RO:") SetDosAttr('C', "WORK/" + name, kReadOnly | kArchive);
      }
    }
    RunResult r = Run("tamvin", c.args, 'C', "WORK", Env());
    EXPECT_EQ(r.status, c.status);
    std::string errors = c.errors;
    for (std::size_t at; (at = errors.find('@')) != std::string::npos;) errors.replace(at, 1, HostPath('C', "WORK"));
    EXPECT_EQ(r.errors, errors);
    // The screen is the banner, then at most the message for no match.
    EXPECT_EQ(r.console.rfind("\r\nTAMVIN version 2.00\r\n", 0), 0u);
    EXPECT_EQ(r.console.find("passed over"), std::string::npos);
  }
}

// --help, -h and --version as the only argument answer on standard output
// without starting the machine (a setting it cannot start with is no
// obstacle, and no screen is written).
TEST_F(ConventionsTest, HelpAndVersionWithoutTheMachine) {
  for (const char* program : {"kelmor", "brisel", "tamvin", "quodrix"}) {
    for (const char* arg : {"--help", "-h", "--version"}) {
      SCOPED_TRACE(std::string(program) + " " + arg);
      RunResult r = Run(program, {arg}, 'C', "WORK", {{"DOS_VERSION", "three"}});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.console, "");
      EXPECT_EQ(r.errors, "");
      if (std::string(arg) == "--version") {
        EXPECT_EQ(r.output, std::string(program) + " (arcsweep) 2.00\n");
      } else {
        EXPECT_EQ(r.output.rfind("Usage: " + std::string(program) + " [OPTION]... 'PATTERN'", 0), 0u) << r.output;
        for (const char* word : {"DOS_DRIVE_", "DOS_PATH", "Exit status", "arcsweep(7)", "-v, --verbose", "-r, --recurse"}) {
          EXPECT_NE(r.output.find(word), std::string::npos) << word;
        }
        EXPECT_NE(r.output.find(std::string(program) + "(1)"), std::string::npos);
        // kelmor's -j stops at its 100 scratch folders.
        EXPECT_EQ(r.output.find("at most 100 archives at once") != std::string::npos, std::string(program) == "kelmor");
      }
    }
  }
  // Beside other arguments they are only words of the command line.
  RunResult r = Run("quodrix", {"A*", "--help"}, 'C', "WORK", Env());
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.console.rfind("\r\nQUODRIX version 2.00\r\n", 0), 0u);
}

// Host options come off before the DOS command line is built; a tool
// given only options shows its usage screen, and an option it does not
// know is a usage error. Either refusal touches nothing.
TEST_F(ConventionsTest, HostOptionsComeOffBeforeThePattern) {
  WriteFile('C', "WORK/A1.ARC", "x");
  struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> args;
    int status;
    std::string errors_start;  // "" : no check
    std::vector<std::string> tails;
  } cases[] = {
      {"verbose", "quodrix", {"-v", "A*", "Hi", "-v"}, 0, "quodrix: 1 found", {"-x C:\\WORK\\A1.ARC"}},
      {"-- ends them", "tamvin", {"--verbose", "--", "A*"}, 0, "tamvin: 1 found", {"/T C:\\WORK\\A1.ARC"}},
      {"only options", "tamvin", {"-v"}, 7, "", {}},
      {"only --", "kelmor", {"--"}, 7, "", {}},
      {"unknown", "tamvin", {"--rekurse", "A*"}, 7,
       "tamvin: unrecognized option '--rekurse'\nTry 'tamvin --help' for more information.\n", {}},
      {"unknown short", "brisel", {"-q", "A*", "X"}, 7, "brisel: invalid option '-q'\n", {}},
      {"a value where none is taken", "tamvin", {"--verbose=1", "A*"}, 7,
       "tamvin: option '--verbose' takes no value\n", {}},
      {"jobs", "brisel", {"-j3", "A*", "X"}, 0, "brisel: 1 found", {"-d C:\\WORK\\A1.ARC   X"}},
      {"jobs not a count", "tamvin", {"-j", "abc", "A*"}, 7, "tamvin: invalid value 'abc' for '-j'\n", {}},
      {"kelmor jobs", "kelmor", {"--jobs=2", "A*"}, 0, "kelmor: 1 found",
       {"-r C:\\WORK\\A1.ARC \\temp.$$$", "-a C:\\WORK\\A1.ARC \\temp.$$$\\*.*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(archiver_log_);
    RunResult r = Run(c.program, c.args, 'C', "WORK", Env({{"FAKEARC_STDIN", "1"}}));
    EXPECT_EQ(r.status, c.status) << r.errors;
    EXPECT_EQ(r.errors.substr(0, c.errors_start.size()), c.errors_start);
    EXPECT_EQ(Tails(), c.tails);
    if (c.status == 7 && c.errors_start.empty()) {
      // The DOS usage screen, as with no argument at all.
      EXPECT_NE(r.console.find("Usage"), std::string::npos) << r.console;
    } else if (c.status == 7) {
      EXPECT_EQ(r.console, "");
    }
    EXPECT_EQ(List('C', ""), (std::vector<std::string>{"TOOLS", "WORK"}));
  }
  std::vector<ArchiverRun> runs;
  Run("quodrix", {"-v", "A*", "Hi", "-v"}, 'C', "WORK", Env({{"FAKEARC_STDIN", "1"}}));
  runs = ArchiverRuns();
  ASSERT_FALSE(runs.empty());
  // The words after the pattern are the comment's, options or not.
  EXPECT_EQ(runs.back().stdin_text.substr(0, 6), "Hi -v\r");
}

// A pattern the shell expanded (tamvin * in a folder of archives) is
// refused with the hint to quote it, before anything is touched.
TEST_F(ConventionsTest, PatternExpandedByTheShellIsRefused) {
  for (const char* n : {"A1.ARC", "A2.ARC", "FILES.BBS"}) WriteFile('C', std::string("WORK/") + n, "x");
  MakeDir('C', "WORK/SUB");
  struct Case {
    const char* program;
    std::vector<std::string> args;
    bool refused;
  } cases[] = {
      {"tamvin", {"A1.ARC", "A2.ARC", "FILES.BBS"}, true},
      {"brisel", {"A1.ARC", "A2.ARC", "FILES.BBS"}, true},
      {"kelmor", {"A1.ARC", "FILES.BBS"}, true},
      {"quodrix", {"A1.ARC", "A2.ARC"}, true},
      // A quoted pattern, a member that happens to exist, a directory.
      {"brisel", {"A*", "FILES.BBS"}, false},
      {"quodrix", {"SUB", "A1.ARC"}, false},
      {"tamvin", {"A1.ARC"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + std::string(" ") + c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    std::filesystem::remove(archiver_log_);
    RunResult r = Run(c.program, c.args, 'C', "WORK", Env());
    if (c.refused) {
      EXPECT_EQ(r.status, 7);
      EXPECT_EQ(r.console, "");
      EXPECT_NE(r.errors.find("quote it, as in " + std::string(c.program) + " '*'"), std::string::npos) << r.errors;
      EXPECT_TRUE(Tails().empty());
    } else {
      EXPECT_NE(r.status, 7);
      EXPECT_NE(r.console, "");
    }
    EXPECT_EQ(List('C', ""), (std::vector<std::string>{"TOOLS", "WORK"}));
    EXPECT_EQ(List('C', "WORK"), (std::vector<std::string>{"A1.ARC", "A2.ARC", "FILES.BBS", "SUB"}));
  }
}

// Only the shell's own expansion is refused: two or more entries of the
// working directory, folders too, in an order the shell sorts them in (byte
// order or the dictionary order of the common locales), from the pattern on.
// The refusal comes before the command line's length is looked at.
TEST_F(ConventionsTest, OnlyTheShellsOwnExpansionIsRefused) {
  WriteFile('C', "BBS/GA0001.ARC", "x");
  WriteFile('C', "BBS/FILE_ID.DIZ", "x");
  MakeDir('C', "YEARS/1991");
  for (const char* n : {"A1.ARC", "a2.arc", "B3.ARC"}) WriteFile('C', std::string("YEARS/") + n, "x");
  std::vector<std::string> many;
  for (int i = 0; i < 2000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "A%04d.ARC", i);
    many.emplace_back(name);
    WriteFile('C', "MANY/" + many.back(), "x");
  }
  struct Case {
    const char* program;
    const char* folder;
    std::vector<std::string> args;
    bool refused;
  } cases[] = {
      // A member that lies loose beside the archive, after it in every order.
      {"brisel", "BBS", {"GA0001.ARC", "FILE_ID.DIZ"}, false},
      // A subfolder first, as the shell lists it.
      {"tamvin", "YEARS", {"1991", "A1.ARC", "B3.ARC", "a2.arc"}, true},
      // The same folder as a shell in a dictionary-ordered locale lists it.
      {"tamvin", "YEARS", {"1991", "A1.ARC", "a2.arc", "B3.ARC"}, true},
      // Names of the folder, but not in any order a shell sorts in.
      {"tamvin", "YEARS", {"B3.ARC", "A1.ARC"}, false},
      // Far more than a DOS command line holds.
      {"tamvin", "MANY", many, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + std::string(" ") + c.args[0] + " " + c.args[1] + " (" +
                 std::to_string(c.args.size()) + " arguments)");
    std::filesystem::remove(archiver_log_);
    RunResult r = Run(c.program, c.args, 'C', c.folder, Env());
    if (c.refused) {
      EXPECT_EQ(r.status, 7);
      EXPECT_EQ(r.console, "");
      EXPECT_EQ(r.errors, std::string(c.program) + ": " + HostPath('C', c.folder) +
                              ": the shell expanded the pattern into " + std::to_string(c.args.size()) +
                              " names of this folder (" + c.args[0] + " " + c.args[1] + " ...); quote it, as in " +
                              c.program + " '*'\n");
      EXPECT_TRUE(Tails().empty());
    } else {
      EXPECT_EQ(r.errors.find("quote it"), std::string::npos) << r.errors;
      ASSERT_EQ(Tails().size(), 1u);
      EXPECT_NE(Tails()[0].find(c.args[0]), std::string::npos) << Tails()[0];
    }
  }
}

// Drive Z: is the host's / when DOS_DRIVE_Z is unset, and write-protected: a
// run whose job log or worklist would go to its root is refused before
// anything is touched, with the hint to cd into the collection. A run that
// only reads there (its working directory, the program search) goes on, and
// a DOS_DRIVE_Z the user sets is an ordinary drive.
TEST_F(ConventionsTest, NoWorkFileOrLogInTheHostRoot) {
  WriteFile('C', "ARCS/A1.ARC", "x");
  MakeDir('E', "");  // a folder on no drive but Z:
  std::string c_on_z = "Z:" + HostPath('C', "ARCS");
  std::replace(c_on_z.begin(), c_on_z.end(), '/', '\\');
  const std::string hint = " would be written in the root of drive Z:, the host's /, which is write-protected; "
                           "cd into the collection, or set DOS_DRIVE_C to the folder that holds it\n";
  struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> args;
    char drive;
    std::map<std::string, std::string> env;
    int status;
    std::string errors;
  } cases[] = {
      {"the log", "tamvin", {"C:\\ARCS\\*"}, 'E', Env(), 7, "tamvin: /TAMVIN.LOG: the job log" + hint},
      {"the worklist", "brisel", {c_on_z + "\\*", "X"}, 'C', Env(), 7, "brisel: /ARCSTODO.$$$: the worklist" + hint},
      {"no log, the worklist on C:", "quodrix", {"C:\\ARCS\\*", "Hi"}, 'E', Env(), 0, ""},
      {"a Z: of the user's", "tamvin", {"C:\\ARCS\\*"}, 'E', Env({{"DOS_DRIVE_Z", HostPath('E')}}), 0, ""},
  };
  const bool log_there = std::filesystem::exists("/TAMVIN.LOG");
  const bool list_there = std::filesystem::exists("/ARCSTODO.$$$");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(archiver_log_);
    RunResult r = Run(c.program, c.args, c.drive, "", c.env);
    EXPECT_EQ(r.status, c.status) << r.console;
    if (c.status == 7) {
      EXPECT_EQ(r.errors, c.errors);
      EXPECT_EQ(r.console, "");
      EXPECT_TRUE(Tails().empty());
    } else {
      EXPECT_EQ(r.errors.find("write-protected"), std::string::npos) << r.errors;
      EXPECT_EQ(Tails().size(), 1u);
    }
    EXPECT_EQ(std::filesystem::exists("/TAMVIN.LOG"), log_there);
    EXPECT_EQ(std::filesystem::exists("/ARCSTODO.$$$"), list_there);
  }
  EXPECT_EQ(List('E', ""), std::vector<std::string>{});
}

// A matching host name DOS cannot show is named on standard error as passed
// over (control characters as "?") and counted; DOS and the archivers never
// see it, and the screen is as it always was.
TEST_F(ConventionsTest, NamesDosCannotShowAreNamedAndCounted) {
  for (const char* n : {"A1.ARC", "with space.arc", "bell\a.ARC", "skip me.txt"}) WriteFile('C', std::string("HID/") + n, "x");
  RunResult r = Run("tamvin", {"*"}, 'C', "HID", Env());
  // A pass-over the user did not ask for is a warning.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Tails(), (std::vector<std::string>{"/T C:\\HID\\A1.ARC"}));
  const std::string lines = "tamvin: " + HostPath('C', "HID/bell?.ARC") + ": passed over: name DOS cannot show\n" +
                            "tamvin: " + HostPath('C', "HID/with space.arc") + ": passed over: name DOS cannot show\n";
  EXPECT_EQ(r.errors.rfind(lines, 0), 0u) << r.errors;
  EXPECT_NE(r.errors.find("tamvin: 3 found, 1 processed, 0 logged, 2 passed over (2 names DOS cannot show)"),
            std::string::npos)
      << r.errors;
  EXPECT_EQ(r.console.find("with space"), std::string::npos);
}

// A pattern that cannot mean what was typed gets a one-line hint on
// standard error; the run then goes on as before.
TEST_F(ConventionsTest, HintsForPatternsThatCannotMeanWhatWasTyped) {
  WriteFile('C', "ARCS/A1.ARC", "x");
  // Nothing matched after a hint: exit status 2, with the screen as ever.
  struct Case {
    const char* pattern;
    std::string hint;  // "" : none
  } cases[] = {
      {"Q:A*", "tamvin: drive Q: is not mapped; set DOS_DRIVE_Q to a host directory\n"},
      {"\\ARCS/A*", "tamvin: a DOS path is written with \\, and a name holding / is never found: \\ARCS/A*\n"},
      {"C:ARCS*",
       "tamvin: C:ARCS* holds no \\: the shell takes them out of an unquoted pattern; quote it, as in "
       "'C:\\ARCS\\*'\n"},
      {"C:A*", ""},
      {"C:\\ARCS\\A*", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    RunResult r = Run("tamvin", {c.pattern}, 'C', "WORK", Env());
    EXPECT_EQ(r.errors.substr(0, c.hint.size()), c.hint);
    EXPECT_EQ(r.errors.substr(c.hint.size()).rfind("tamvin: ", 0), 0u) << r.errors;  // then the summary
    EXPECT_EQ(r.status, c.hint.empty() ? 0 : 2);
    if (!c.hint.empty()) {
      EXPECT_NE(r.console.find("No ARC files to process..."), std::string::npos) << r.console;
    }
  }
}

}  // namespace
}  // namespace itest
