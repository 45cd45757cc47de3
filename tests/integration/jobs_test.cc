// The four jobs over a folder of archives in every state the loops tell
// apart, the mended faults, leftover work files and silent skips.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/integration/harness.h"
#include "tests/testkit/host_state.h"

namespace itest {
namespace {

constexpr int kArchive = 32;
constexpr int kReadOnly = 1;
constexpr int kHidden = 2;
constexpr int kSystem = 4;
constexpr std::time_t kWinter2001 = 981173106;  // an even second in February 2001

/// A line as the screen mirrors it: CR LF where it wraps at column 80.
std::string Wrapped(const std::string& line) {
  std::string s;
  for (std::size_t i = 0; i < line.size(); i += 80) s += (i ? "\r\n" : "") + line.substr(i, 80);
  return s;
}

/// "\r\n" + text + "\r\n" per text, as ShowMessage writes them.
std::string Messages(const std::vector<std::string>& texts) {
  std::string s;
  for (const auto& t : texts) s += "\r\n" + Wrapped(t) + "\r\n";
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Banner(const std::string& tool) { return Messages({tool + " version 2.00"}); }

/// One archive of the standard folder B:\ARCS: its name and its attribute
/// word, which every run must leave as it found it.
struct ArchiveState {
  std::string name;
  int attr;
};

// Sorted by name, as the directory search returns them.
const std::vector<ArchiveState> kFolder = {
    {"BAD.ARC", kArchive},      // the archiver fails on it
    {"HIDDEN.ARC", kHidden | kArchive},
    {"NOARCH.ARC", 0},          // archive bit clear
    {"NORMAL.ARC", kArchive},
    {"RDONLY.ARC", kReadOnly | kArchive},
};

class JobsTest : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    for (const char* n : {"PKPAK.EXE", "PKUNPAK.EXE"}) InstallArchiver('C', "TOOLS", n);
    MakeDir('C', "WORK");
  }

  /// Fills B:\ARCS with kFolder, each archive "x" with its own stamp.
  void MakeFolder() {
    for (std::size_t i = 0; i < kFolder.size(); ++i) {
      std::string rel = "ARCS/" + kFolder[i].name;
      WriteFile('B', rel, "x");
      SetStamp('B', rel, StampOf(i));
      SetDosAttr('B', rel, kFolder[i].attr);
    }
  }
  static std::time_t StampOf(std::size_t i) { return kWinter2001 + static_cast<std::time_t>(i) * 7200; }

  /// Each archive of kFolder has its stamp and attributes back, and the
  /// content given (or "x" when none is given).
  void ExpectFolder(const std::map<std::string, std::string>& content) {
    for (std::size_t i = 0; i < kFolder.size(); ++i) {
      SCOPED_TRACE(kFolder[i].name);
      std::string rel = "ARCS/" + kFolder[i].name;
      auto it = content.find(kFolder[i].name);
      EXPECT_EQ(ReadFile('B', rel), it == content.end() ? "x" : it->second);
      EXPECT_EQ(Stamp('B', rel), StampOf(i));
      EXPECT_EQ(DosAttr('B', rel), kFolder[i].attr);
    }
  }

  std::map<std::string, std::string> Env(std::map<std::string, std::string> more = {}) {
    more.emplace("DOS_PATH", "C:\\TOOLS");
    return more;
  }

  /// The archiver's host working directory of every run.
  std::vector<std::string> Cwds() const {
    std::vector<std::string> cwds;
    for (const auto& r : ArchiverRuns()) cwds.push_back(r.cwd);
    return cwds;
  }
};

TEST_F(JobsTest, TamvinTestsEveryWritableArchiveAndLogsTheFailure) {
  MakeFolder();
  RunResult r = Run("tamvin", {"B:\\ARCS\\*"}, 'C', "WORK", Env({{"FAKEARC_EXIT_BAD", "1"}}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, Banner("TAMVIN") + Messages({"Logging error...",
                                                    "See \\TAMVIN.LOG in your default drive root directory..."}));
  EXPECT_EQ(Tails(), (std::vector<std::string>{"/T B:\\ARCS\\BAD.ARC", "/T B:\\ARCS\\NOARCH.ARC",
                                               "/T B:\\ARCS\\NORMAL.ARC"}));
  EXPECT_EQ(ReadFile('C', "TAMVIN.LOG"), "ERROR IN FILE - B:\\ARCS\\BAD.ARC\r\n");
  ExpectFolder({});
  EXPECT_EQ(List('B', ""), std::vector<std::string>{"ARCS"});
  EXPECT_EQ(List('C', ""), (std::vector<std::string>{"TAMVIN.LOG", "TOOLS", "WORK"}));
}

TEST_F(JobsTest, BriselRemovesMembersAndPutsEachArchiveBack) {
  MakeFolder();
  RunResult r = Run("brisel", {"B:\\ARCS\\*", "*.bak", "Read.Me"}, 'C', "WORK", Env({{"FAKEARC_EXIT_BAD", "1"}}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, Banner("BRISEL") + Messages({"Logging error...",
                                                    "See \\BRISEL.LOG in your default drive root directory..."}));
  // Three blanks before the members: the separator and MemberList's two.
  EXPECT_EQ(Tails(), (std::vector<std::string>{"-d B:\\ARCS\\BAD.ARC   *.bak Read.Me",
                                               "-d B:\\ARCS\\NOARCH.ARC   *.bak Read.Me",
                                               "-d B:\\ARCS\\NORMAL.ARC   *.bak Read.Me"}));
  EXPECT_EQ(ReadFile('C', "BRISEL.LOG"), "ERROR IN FILE - B:\\ARCS\\BAD.ARC\r\n");
  // The failing archive is put back too.
  const std::string removed = "xdeleted *.bak Read.Me\r\n";
  ExpectFolder({{"BAD.ARC", removed}, {"NOARCH.ARC", removed}, {"NORMAL.ARC", removed}});
  EXPECT_EQ(List('B', ""), std::vector<std::string>{"ARCS"});
  EXPECT_EQ(List('C', ""), (std::vector<std::string>{"BRISEL.LOG", "TOOLS", "WORK"}));
}

TEST_F(JobsTest, QuodrixCommentsThroughTheInterpreterAndCountsRefusals) {
  MakeFolder();
  RunResult r = Run("quodrix", {"B:\\ARCS\\*", "Hello", "World"}, 'C', "WORK",
                    Env({{"FAKEARC_EXIT_BAD", "1"}, {"FAKEARC_STDIN", "1"}}));
  // Not logged, and the screen does not change; the exit status and the
  // summary count the archive the packer refused.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, Banner("QUODRIX"));
  EXPECT_EQ(r.errors,
            "quodrix: 5 found, 3 processed, 0 logged, 2 passed over (1 read-only, 1 hidden), 1 refused by the packer\n");
  EXPECT_EQ(Tails(), (std::vector<std::string>{"-x B:\\ARCS\\BAD.ARC", "-x B:\\ARCS\\NOARCH.ARC",
                                               "-x B:\\ARCS\\NORMAL.ARC"}));
  for (const auto& run : ArchiverRuns()) EXPECT_EQ(run.stdin_text, "Hello World\r\n\r\n");
  const std::string commented = "xcomment Hello World\r\n\r\n";
  ExpectFolder({{"BAD.ARC", commented}, {"NOARCH.ARC", commented}, {"NORMAL.ARC", commented}});
  EXPECT_EQ(List('B', ""), std::vector<std::string>{"ARCS"});
  EXPECT_EQ(List('C', ""), (std::vector<std::string>{"TOOLS", "WORK"}));
}

TEST_F(JobsTest, QuodrixCommentFileAsTheArchiverReadsIt) {
  WriteFile('C', "WORK/A.ARC", "x");
  struct Case {
    std::vector<std::string> words;
    std::string file;
  } cases[] = {
      {{"Hello", "World"}, "Hello World\r\n\r\n"},
      {{"Hello \t  World"}, "Hello World\r\n\r\n"},  // blanks and tabs split words
      {{"MiXed", "case!", "3"}, "MiXed case! 3\r\n\r\n"},
      {{}, " \r\n\r\n"},  // the pattern alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::filesystem::remove(archiver_log_);
    std::vector<std::string> args{"A*"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    RunResult r = Run("quodrix", args, 'C', "WORK", Env({{"FAKEARC_STDIN", "1"}}));
    EXPECT_EQ(r.console, Banner("QUODRIX"));
    std::vector<ArchiverRun> runs = ArchiverRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].stdin_text, c.file);
    EXPECT_FALSE(Exists('C', "COMMENT.$$$"));
  }
}

TEST_F(JobsTest, KelmorRepacksThroughTheScratchDirectory) {
  MakeFolder();
  RunResult r = Run("kelmor", {"B:\\ARCS\\*"}, 'C', "WORK",
                    Env({{"FAKEARC_EXIT_BAD", "1"}, {"FAKEARC_MEMBERS", "READ.ME,PROG.EXE"}}));
  EXPECT_EQ(r.status, 1);
  auto next = [](const std::string& name) {
    return Messages({"Get archive pass...", "Next file to process is B:\\ARCS\\" + name});
  };
  // The failing unpacker left its members too: the delete pass removes them.
  const std::string deletes =
      Messages({"Delete work files pass..."}) + "\r\nB:\\TEMP.$$$\\PROG.EXE\r\nB:\\TEMP.$$$\\READ.ME\r\n";
  EXPECT_EQ(r.console, Banner("KELMOR") + next("BAD.ARC") + Messages({"Logging error..."}) + deletes +
                           next("HIDDEN.ARC") + next("NOARCH.ARC") + Messages({"Kelmor pass..."}) + deletes +
                           next("NORMAL.ARC") + Messages({"Kelmor pass..."}) + deletes + next("RDONLY.ARC") +
                           Messages({"See \\KELMOR.LOG in default drive root directory..."}));
  EXPECT_EQ(Tails(), (std::vector<std::string>{
                         "-r B:\\ARCS\\BAD.ARC \\temp.$$$",
                         "-r B:\\ARCS\\NOARCH.ARC \\temp.$$$", "-a B:\\ARCS\\NOARCH.ARC \\temp.$$$\\*.*",
                         "-r B:\\ARCS\\NORMAL.ARC \\temp.$$$", "-a B:\\ARCS\\NORMAL.ARC \\temp.$$$\\*.*"}));
  // Every archiver runs in the working directory, and each packer saw only its own members.
  EXPECT_EQ(Cwds(), std::vector<std::string>(5, HostPath('B', "ARCS")));
  for (const auto& run : ArchiverRuns()) {
    if (run.args[0] == "-a") {
      EXPECT_EQ(run.members, "PROG.EXE,READ.ME");
    }
  }
  EXPECT_EQ(ReadFile('C', "KELMOR.LOG"), "ERROR IN FILE - B:\\ARCS\\BAD.ARC\r\n");
  const std::string packed = "xadded \\temp.$$$\\*.*\r\n";
  ExpectFolder({{"NOARCH.ARC", packed}, {"NORMAL.ARC", packed}});
  EXPECT_EQ(List('B', ""), std::vector<std::string>{"ARCS"});
  EXPECT_EQ(List('C', ""), (std::vector<std::string>{"KELMOR.LOG", "TOOLS", "WORK"}));
}

// The packer learns which file kelmor checked after the unpack, in the form
// pkpak(1) gives: device, inode, length, links, modification and change
// times in nanoseconds. No other archiver gets the variable, and a value
// left in kelmor's own environment reaches none.
TEST_F(JobsTest, KelmorNamesTheArchiveItCheckedToThePackerAlone) {
  MakeFolder();
  std::map<std::string, std::string> checked;
  for (const char* name : {"NOARCH.ARC", "NORMAL.ARC"}) {
    struct stat st;
    ASSERT_EQ(stat(HostPath('B', std::string("ARCS/") + name).c_str(), &st), 0);
    auto ns = [](const struct timespec& t) { return std::to_string(t.tv_sec * 1000000000LL + t.tv_nsec); };
    checked["B:\\ARCS\\" + std::string(name)] = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
                                                 std::to_string(st.st_size) + ":" + std::to_string(st.st_nlink) +
                                                 ":" + ns(st.st_mtim) + ":" + ns(st.st_ctim);
  }
  RunResult r = Run("kelmor", {"B:\\ARCS\\*"}, 'C', "WORK",
                    Env({{"FAKEARC_EXIT_BAD", "1"}, {"ARCSWEEP_ARCHIVE_IDENTITY", "1:2:3:4:5:6"}}));
  EXPECT_EQ(r.status, 1);
  int packers = 0;
  for (const auto& run : ArchiverRuns()) {
    SCOPED_TRACE(run.cmdline);
    if (run.args[0] == "-a") {
      ++packers;
      EXPECT_EQ(run.identity, checked[run.args[1]]);
    } else {
      EXPECT_EQ(run.identity, "");
    }
  }
  EXPECT_EQ(packers, 2);
}

TEST_F(JobsTest, BriselRefusesMatchEverythingMemberPatterns) {
  WriteFile('C', "WORK/A.ARC", "x");
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"A*", "*.*"}, {"A*", "x.bak", "????????.???"}, {"A*", "x", "y", "*.???"}, {"A*", "????????.*", "z"}}) {
    SCOPED_TRACE(args[args.size() - 1]);
    RunResult r = Run("brisel", args, 'C', "WORK", Env());
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.console, Banner("BRISEL") + Messages({"WARNING do not use *.* etc..."}));
    EXPECT_TRUE(Tails().empty());
    EXPECT_EQ(List('C', ""), (std::vector<std::string>{"TOOLS", "WORK"}));
  }
}

TEST_F(JobsTest, BriselPassesOtherPatternsAsTyped) {
  WriteFile('C', "WORK/A.ARC", "x");
  // Near misses of the refused texts, and "*.*" as the archive pattern itself.
  RunResult r = Run("brisel", {"*.*", "*.?", "?????????.???", "*.??", "*.ab?", "????????.", "*", "*.*x"}, 'C',
                    "WORK", Env());
  EXPECT_EQ(r.console, Banner("BRISEL"));
  EXPECT_EQ(Tails(), std::vector<std::string>{"-d C:\\WORK\\A.ARC   *.? ?????????.??? *.?? *.ab? ????????. * *.*x"});
}

// Directories named like archives and archives that may not be changed
// are passed over without a word on the screen. A run that processed
// nothing at all says why on standard error and ends with a warning.
TEST_F(JobsTest, ArchivesThatCannotBeTouchedAreSkippedSilently) {
  MakeDir('C', "WORK/DIR.ARC");
  for (auto [name, attr] : std::vector<std::pair<std::string, int>>{
           {"HID.ARC", kHidden}, {"RO.ARC", kReadOnly}, {"SYS.ARC", kSystem | kArchive}, {"ALL.ARC", 7}}) {
    WriteFile('C', "WORK/" + name, "x");
    SetStamp('C', "WORK/" + name, kWinter2001);
    SetDosAttr('C', "WORK/" + name, attr);
  }
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::string console;
  } cases[] = {
      {"tamvin", {"*"}, Banner("TAMVIN")},
      {"brisel", {"*", "x"}, Banner("BRISEL")},
      {"quodrix", {"*"}, Banner("QUODRIX")},
      {"kelmor", {"*"}, Banner("KELMOR")},
  };
  for (const char* n : {"ALL.ARC", "DIR.ARC", "HID.ARC", "RO.ARC", "SYS.ARC"}) {
    cases[3].console += Messages({"Get archive pass...", std::string("Next file to process is C:\\WORK\\") + n});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    RunResult r = Run(c.program, c.args, 'C', "WORK", Env());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, c.console);
    EXPECT_EQ(r.errors, std::string(c.program) +
                            ": none of the 4 archives found was processed: each is read-only, hidden or system "
                            "(as on a copy from a CD); clear those attributes or work on a writable copy\n" +
                            c.program +
                            ": 5 found, 0 processed, 0 logged, 5 passed over (2 read-only, 1 hidden, 1 system, "
                            "1 folder)\n");
    EXPECT_TRUE(Tails().empty());
    EXPECT_EQ(List('C', ""), (std::vector<std::string>{"TOOLS", "WORK"}));
    for (const char* n : {"ALL.ARC", "HID.ARC", "RO.ARC", "SYS.ARC"}) {
      EXPECT_EQ(ReadFile('C', std::string("WORK/") + n), "x");
      EXPECT_EQ(Stamp('C', std::string("WORK/") + n), kWinter2001);
    }
  }
}

// An archive its archiver left as it was keeps its inode, its exact time and
// its change time through every tool that puts date, time and attributes
// back: setting them where they already stand would move the change time,
// and a backup tool would take the archive for changed.
TEST_F(JobsTest, PuttingBackWhatAlreadyStandsChangesNothing) {
  const struct {
    const char* program;
    std::vector<std::string> args;
  } cases[] = {{"kelmor", {"A*"}}, {"brisel", {"A*", "X.BAK"}}, {"quodrix", {"A*", "Checked"}}};
  const std::string host = HostPath('C', "WORK/A.ARC");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    WriteFile('C', "WORK/A.ARC", "x");
    SetDosAttr('C', "WORK/A.ARC", kArchive);
    const timespec times[2] = {{0, UTIME_OMIT}, {kWinter2001 + 1, 123456789}};  // an odd second and nanoseconds
    ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
    testkit::AwaitClockPastChangeTime(host);
    const testkit::HostFileState before = testkit::StateOf(host);
    // The packer refuses the archive and leaves it as it was.
    Run(c.program, c.args, 'C', "WORK", Env({{"FAKEARC_REFUSE_A", "1"}}));
    EXPECT_FALSE(Tails().empty());
    EXPECT_EQ(ReadFile('C', "WORK/A.ARC"), "x");
    EXPECT_EQ(testkit::StateOf(host), before);
    EXPECT_EQ(DosAttr('C', "WORK/A.ARC"), kArchive);
    std::filesystem::remove(archiver_log_);
    std::filesystem::remove_all(HostPath('C', "TEMP.$$$"));
  }
}

// A packer that fails leaves the unpacked members, maybe the only intact
// copy, in the scratch directory; the run stops, and the next run refuses.
class KelmorPackerTest : public JobsTest {
 protected:
  void SetUp() override {
    JobsTest::SetUp();
    for (const char* n : {"A1.ARC", "A2.ARC"}) {
      WriteFile('B', std::string("ARCS/") + n, "x");
      SetStamp('B', std::string("ARCS/") + n, kWinter2001);
      SetDosAttr('B', std::string("ARCS/") + n, 0);
    }
  }
  std::map<std::string, std::string> Env(std::map<std::string, std::string> more = {}) {
    more.emplace("FAKEARC_MEMBERS", "READ.ME,PROG.EXE");
    return JobsTest::Env(more);
  }
  const std::string kBefore = Banner("KELMOR") + Messages({"Get archive pass...",
                                                           "Next file to process is B:\\ARCS\\A1.ARC",
                                                           "Kelmor pass..."});
  // The members stay, nothing else of the run does, and A2 was not touched.
  void ExpectMembersKeptAndNextRunRefused() {
    EXPECT_EQ(List('B', ""), (std::vector<std::string>{"ARCS", "TEMP.$$$"}));
    EXPECT_EQ(List('B', "TEMP.$$$"), (std::vector<std::string>{"PROG.EXE", "READ.ME"}));
    EXPECT_EQ(ReadFile('B', "TEMP.$$$/READ.ME"), "member READ.ME of B:\\ARCS\\A1.ARC\r\n");
    EXPECT_EQ(ReadFile('B', "ARCS/A2.ARC"), "x");
    std::filesystem::remove(archiver_log_);
    RunResult r = Run("kelmor", {"B:\\ARCS\\*"}, 'C', "WORK", Env());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.console, Banner("KELMOR") + Messages({"\\TEMP.$$$ - \\DELETES.$$$ - \\ARCSTODO.$$$",
                                                      "All of these items needed, please check root directory..."}));
    EXPECT_TRUE(Tails().empty());
    EXPECT_EQ(List('B', "TEMP.$$$"), (std::vector<std::string>{"PROG.EXE", "READ.ME"}));
  }
};

// A refusal (2) counts as one only when the archive is seen unchanged: this
// packer wrote the archive and then said 2.
TEST_F(KelmorPackerTest, FailingPackerIsLoggedAndEndsTheLoop) {
  for (const char* rule : {"PKPAK.EXE 3\n", "PKPAK.EXE 2\n"}) {
    SCOPED_TRACE(rule);
    WriteFile('B', "ARCS/A1.ARC", "x");
    SetStamp('B', "ARCS/A1.ARC", kWinter2001);
    SetDosAttr('B', "ARCS/A1.ARC", 0);
    std::filesystem::remove(archiver_log_);
    std::filesystem::remove(HostPath('C', "KELMOR.LOG"));
    std::filesystem::remove_all(HostPath('B', "TEMP.$$$"));
    WriteFile('C', "PACKFAIL", rule);
    RunResult r = Run("kelmor", {"B:\\ARCS\\*"}, 'C', "WORK", Env({{"FAKEARC_RULES", HostPath('C', "PACKFAIL")}}));
    EXPECT_EQ(r.status, 2);
    // This packer wrote the archive before it failed; the suite's own never
    // do, so a change after a failed packer is another program's, and the
    // date and attributes that program left stay.
    EXPECT_EQ(r.console, kBefore + Messages({"Logging error...", "B:\\ARCS\\A1.ARC changed by another program; not put back",
                                             "See \\KELMOR.LOG in default drive root directory..."}));
    EXPECT_EQ(Tails(), (std::vector<std::string>{"-r B:\\ARCS\\A1.ARC \\temp.$$$",
                                                 "-a B:\\ARCS\\A1.ARC \\temp.$$$\\*.*"}));
    EXPECT_EQ(ReadFile('C', "KELMOR.LOG"), "ERROR IN FILE - B:\\ARCS\\A1.ARC\r\n");
    EXPECT_NE(Stamp('B', "ARCS/A1.ARC"), kWinter2001);
    ExpectMembersKeptAndNextRunRefused();
  }
}

// A packer that refuses an archive (exit 2) and leaves it as it was, as the
// packers do with a self-extracting one, fails that archive alone: it is
// logged, its unpacked members are deleted, and the next archive is packed.
TEST_F(KelmorPackerTest, ARefusedArchiveLeftAsItWasIsLoggedAndTheRunGoesOn) {
  RunResult r = Run("kelmor", {"B:\\ARCS\\*"}, 'C', "WORK", Env({{"FAKEARC_REFUSE_A1", "1"}}));
  EXPECT_EQ(r.status, 1);
  const std::string deletes =
      Messages({"Delete work files pass..."}) + "\r\nB:\\TEMP.$$$\\PROG.EXE\r\nB:\\TEMP.$$$\\READ.ME\r\n";
  EXPECT_EQ(r.console, kBefore + Messages({"Logging error..."}) + deletes +
                           Messages({"Get archive pass...", "Next file to process is B:\\ARCS\\A2.ARC",
                                     "Kelmor pass..."}) +
                           deletes + Messages({"See \\KELMOR.LOG in default drive root directory..."}));
  EXPECT_EQ(Tails(), (std::vector<std::string>{
                         "-r B:\\ARCS\\A1.ARC \\temp.$$$", "-a B:\\ARCS\\A1.ARC \\temp.$$$\\*.*",
                         "-r B:\\ARCS\\A2.ARC \\temp.$$$", "-a B:\\ARCS\\A2.ARC \\temp.$$$\\*.*"}));
  EXPECT_EQ(ReadFile('C', "KELMOR.LOG"), "ERROR IN FILE - B:\\ARCS\\A1.ARC\r\n");
  EXPECT_EQ(ReadFile('B', "ARCS/A1.ARC"), "x");
  EXPECT_EQ(ReadFile('B', "ARCS/A2.ARC"), "xadded \\temp.$$$\\*.*\r\n");
  for (const char* a : {"ARCS/A1.ARC", "ARCS/A2.ARC"}) {
    EXPECT_EQ(Stamp('B', a), kWinter2001) << a;
    EXPECT_EQ(DosAttr('B', a), 0) << a;
  }
  EXPECT_EQ(List('B', ""), std::vector<std::string>{"ARCS"});
}

// Another program wrote the archive while it was unpacked: packing the old
// members into it would replace what that program put there.
// A rewrite of as many bytes with the time put back shows in no DOS stamp.
// The unpacked members may be the only copy of the archive as it was: they
// stay, and the run stops before A2.
TEST_F(KelmorPackerTest, AnArchiveChangedWhileUnpackedIsLoggedAndNotPacked) {
  const struct {
    const char* alter;
    const char* after;
  } cases[] = {{"1", "xaltered\r\n"}, {"same", "y"}};
  for (const auto& c : cases) {
    WriteFile('B', "ARCS/A1.ARC", "x");
    SetStamp('B', "ARCS/A1.ARC", kWinter2001);
    std::filesystem::remove(archiver_log_);
    std::filesystem::remove(HostPath('C', "KELMOR.LOG"));
    RunResult r = Run("kelmor", {"B:\\ARCS\\*"}, 'C', "WORK", Env({{"FAKEARC_ALTER", c.alter}}));
    EXPECT_EQ(r.status, 2) << c.alter;
    EXPECT_EQ(Tails(), (std::vector<std::string>{"-r B:\\ARCS\\A1.ARC \\temp.$$$"})) << c.alter;
    EXPECT_EQ(ReadFile('B', "ARCS/A1.ARC"), c.after) << c.alter;
    EXPECT_EQ(ReadFile('C', "KELMOR.LOG"), "ERROR IN FILE - B:\\ARCS\\A1.ARC\r\n") << c.alter;
    EXPECT_NE(r.console.find("B:\\ARCS\\A1.ARC changed while it was unpacked; not packed"), std::string::npos)
        << r.console;
    ExpectMembersKeptAndNextRunRefused();
    std::filesystem::remove_all(HostPath('B', "TEMP.$$$"));
  }
}

// The packer was found, then changed into a file the host cannot start
// while the unpacker ran: its start fails with the machine's code.
TEST_F(KelmorPackerTest, PackerThatCannotStartIsADosError) {
  RunResult r = Run("kelmor", {"B:\\ARCS\\*"}, 'C', "WORK", Env({{"FAKEARC_SPOIL", HostPath('C', "TOOLS/PKPAK.EXE")}}));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.console, kBefore + Messages({"DOS error - 11"}));
  EXPECT_EQ(Tails(), std::vector<std::string>{"-r B:\\ARCS\\A1.ARC \\temp.$$$"});
  EXPECT_EQ(ReadFile('B', "ARCS/A1.ARC"), "x");
  EXPECT_EQ(Stamp('B', "ARCS/A1.ARC"), kWinter2001);
  EXPECT_EQ(DosAttr('B', "ARCS/A1.ARC"), 0);
  // The archive is as it was: its members were copies, and they go.
  EXPECT_EQ(List('B', ""), (std::vector<std::string>{"ARCS"}));
  EXPECT_EQ(ReadFile('B', "ARCS/A2.ARC"), "x");
}

// A folder the unpacker made (for a subdirectory entry) goes with what it
// holds, files first, each shown, and the run goes on. A folder that is a
// link on the host is never entered: the run stops before the next archive,
// which would be packed together with it, says which entry and why, ends
// with 2, and what the link leads to is untouched.
TEST_F(KelmorPackerTest, FoldersTheUnpackerMadeGoAndALinkIsNeverEntered) {
  RunResult r = Run("kelmor", {"B:\\ARCS\\*"}, 'C', "WORK",
                    Env({{"FAKEARC_MEMBERS", "READ.ME,SUB/,SUB/IN.TXT,SUB/DEEP/,SUB/DEEP/X.TXT"}}));
  EXPECT_EQ(r.status, 0) << r.console;
  const std::string pass = "B:\\TEMP.$$$\\READ.ME\r\nB:\\TEMP.$$$\\SUB\\IN.TXT\r\nB:\\TEMP.$$$\\SUB\\DEEP\\X.TXT\r\n"
                           "B:\\TEMP.$$$\\SUB\\DEEP\r\nB:\\TEMP.$$$\\SUB\r\n";
  EXPECT_NE(r.console.find(pass), std::string::npos) << r.console;
  EXPECT_NE(r.console.find(pass, r.console.find(pass) + 1), std::string::npos) << "A2 too: " << r.console;
  EXPECT_EQ(Tails().size(), 4u);
  EXPECT_EQ(List('B', ""), std::vector<std::string>{"ARCS"});

  std::filesystem::remove(archiver_log_);
  // A link that leads within the drive: the machine follows it, so only the
  // delete pass's own look at the host keeps it from emptying B:\\KEEP.
  const std::string outside = HostPath('B', "KEEP");
  std::filesystem::create_directories(outside);
  WriteFile('B', "KEEP/KEEP.TXT", "kept");
  r = Run("kelmor", {"B:\\ARCS\\*"}, 'C', "WORK",
          Env({{"FAKEARC_MEMBERS", "READ.ME,SUB@"}, {"FAKEARC_LINK_TARGET", outside}}));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.console.find("Not entered, no folder of its own: B:\\TEMP.$$$\\SUB - File access denied..."),
            std::string::npos)
      << r.console;
  EXPECT_EQ(Tails().size(), 2u);  // A2 is not touched
  EXPECT_EQ(ReadFile('B', "KEEP/KEEP.TXT"), "kept");
  EXPECT_EQ(Stamp('B', "ARCS/A1.ARC"), kWinter2001);
  EXPECT_EQ(List('B', "TEMP.$$$"), std::vector<std::string>{"SUB"});
  EXPECT_EQ(List('B', ""), (std::vector<std::string>{"ARCS", "KEEP", "TEMP.$$$"}));
}

// Several archives at once: each archive in flight has a slot of its own,
// a scratch folder named as long as the first one, and the run shows and
// leaves what one at a time does (KelmorRepacksThroughTheScratchDirectory)
// but for those names. Slots are taken in worklist order: with two, the
// third archive waits for the first slot.
TEST_F(JobsTest, KelmorAtOnceGivesEachArchiveInFlightAScratchFolderOfItsOwn) {
  struct Case {
    const char* jobs;
    const char* bad;  // the scratch folders' extensions of BAD, NOARCH and NORMAL
    const char* noarch;
    const char* normal;
  } cases[] = {{"3", "$$$", "$01", "$02"}, {"2", "$$$", "$01", "$$$"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jobs);
    MakeFolder();
    std::filesystem::remove(archiver_log_);
    std::filesystem::remove(HostPath('C', "KELMOR.LOG"));
    RunResult r = Run("kelmor", {"-j", c.jobs, "B:\\ARCS\\*"}, 'C', "WORK",
                      Env({{"FAKEARC_EXIT_BAD", "1"}, {"FAKEARC_MEMBERS", "READ.ME,PROG.EXE"}}));
    EXPECT_EQ(r.status, 1);
    auto next = [](const std::string& name) {
      return Messages({"Get archive pass...", "Next file to process is B:\\ARCS\\" + name});
    };
    auto deletes = [](const std::string& ext) {
      return Messages({"Delete work files pass..."}) + "\r\nB:\\TEMP." + ext + "\\PROG.EXE\r\nB:\\TEMP." + ext +
             "\\READ.ME\r\n";
    };
    EXPECT_EQ(r.console, Banner("KELMOR") + next("BAD.ARC") + Messages({"Logging error..."}) + deletes(c.bad) +
                             next("HIDDEN.ARC") + next("NOARCH.ARC") + Messages({"Kelmor pass..."}) +
                             deletes(c.noarch) + next("NORMAL.ARC") + Messages({"Kelmor pass..."}) +
                             deletes(c.normal) + next("RDONLY.ARC") +
                             Messages({"See \\KELMOR.LOG in default drive root directory..."}));
    EXPECT_EQ(r.errors, "kelmor: 5 found, 3 processed, 1 logged, 2 passed over (1 read-only, 1 hidden)\n");
    std::vector<std::string> tails = Tails();
    std::sort(tails.begin(), tails.end());
    const std::string noarch = std::string("\\temp.") + c.noarch;
    const std::string normal = std::string("\\temp.") + c.normal;
    EXPECT_EQ(tails, (std::vector<std::string>{"-a B:\\ARCS\\NOARCH.ARC " + noarch + "\\*.*",
                                               "-a B:\\ARCS\\NORMAL.ARC " + normal + "\\*.*",
                                               std::string("-r B:\\ARCS\\BAD.ARC \\temp.") + c.bad,
                                               "-r B:\\ARCS\\NOARCH.ARC " + noarch,
                                               "-r B:\\ARCS\\NORMAL.ARC " + normal}));
    // Every archiver runs in the working directory, and each packer sees its own slot's members.
    EXPECT_EQ(Cwds(), std::vector<std::string>(5, HostPath('B', "ARCS")));
    for (const auto& run : ArchiverRuns()) {
      if (run.args[0] == "-a") {
        EXPECT_EQ(run.members, "PROG.EXE,READ.ME");
      }
    }
    EXPECT_EQ(ReadFile('C', "KELMOR.LOG"), "ERROR IN FILE - B:\\ARCS\\BAD.ARC\r\n");
    ExpectFolder({{"NOARCH.ARC", "xadded " + noarch + "\\*.*\r\n"}, {"NORMAL.ARC", "xadded " + normal + "\\*.*\r\n"}});
    EXPECT_EQ(List('B', ""), std::vector<std::string>{"ARCS"});
  }
}

// A slot's names may not grow, so 100 archives at most are in flight however
// many are asked: the 101st takes the first slot again once its archive is done.
TEST_F(JobsTest, KelmorRepacksAtMostAHundredArchivesAtOnce) {
  for (int i = 0; i < 101; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "ARCS/A%03d.ARC", i);
    WriteFile('B', name, "x");
  }
  RunResult r = Run("kelmor", {"--jobs=150", "B:\\ARCS\\*"}, 'C', "WORK", Env());
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(r.errors, "kelmor: 101 found, 101 processed, 0 logged, 0 passed over\n");
  std::map<std::string, int> uses;
  int packers = 0;
  for (const auto& run : ArchiverRuns()) {
    ASSERT_EQ(run.args.size(), 3u) << run.cmdline;
    if (run.args[0] == "-r") {
      ++uses[run.args[2]];
      // Each packer took the members from the folder its archive was unpacked into.
      EXPECT_EQ(ReadFile('B', "ARCS/" + run.args[1].substr(8)), "xadded " + run.args[2] + "\\*.*\r\n");
    } else {
      ++packers;
    }
  }
  EXPECT_EQ(packers, 101);
  ASSERT_EQ(uses.size(), 100u);
  EXPECT_EQ(uses["\\temp.$$$"], 2);
  EXPECT_EQ(uses.begin()->first, "\\temp.$$$");
  EXPECT_EQ(std::next(uses.begin())->first, "\\temp.$01");
  EXPECT_EQ(uses.rbegin()->first, "\\temp.$99");
  EXPECT_EQ(List('B', ""), std::vector<std::string>{"ARCS"});
}

// An archive that stops the run does so as with one archiver at a time; the
// archive already in flight behind it ends without a word and gets its date
// and attributes back, and its scratch folder, holding copies, goes.
TEST_F(KelmorPackerTest, AtOnceAFailingPackerStopsTheRunAsOneAtATime) {
  WriteFile('C', "PACKFAIL", "-a B:\\ARCS\\A1.ARC 3\n");
  RunResult r = Run("kelmor", {"-j", "2", "B:\\ARCS\\*"}, 'C', "WORK",
                    Env({{"FAKEARC_RULES", HostPath('C', "PACKFAIL")}}));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.console, kBefore + Messages({"Logging error...", "B:\\ARCS\\A1.ARC changed by another program; not put back",
                                           "See \\KELMOR.LOG in default drive root directory..."}));
  EXPECT_EQ(r.errors, "kelmor: " + HostPath('B', "TEMP.$$$") +
                          ": holds the members of B:\\ARCS\\A1.ARC, which may be their only copy; check them, then "
                          "remove it\nkelmor: 2 found, 1 processed, 1 logged, 0 passed over\n");
  EXPECT_EQ(ReadFile('C', "KELMOR.LOG"), "ERROR IN FILE - B:\\ARCS\\A1.ARC\r\n");
  // A2 was re-packed or not, as its archivers' timing had it; either way it is whole and has its state back.
  const std::string a2 = ReadFile('B', "ARCS/A2.ARC");
  EXPECT_TRUE(a2 == "x" || a2 == "xadded \\temp.$01\\*.*\r\n") << a2;
  EXPECT_EQ(Stamp('B', "ARCS/A2.ARC"), kWinter2001);
  EXPECT_EQ(DosAttr('B', "ARCS/A2.ARC"), 0);
  EXPECT_EQ(List('B', ""), (std::vector<std::string>{"ARCS", "TEMP.$$$"}));
  EXPECT_EQ(List('B', "TEMP.$$$"), (std::vector<std::string>{"PROG.EXE", "READ.ME"}));
}

// A packer that cannot start is a DOS error once the archives before it are
// shown; the one behind it never gets a packer either, and both archives'
// members are copies that go.
TEST_F(KelmorPackerTest, AtOnceAPackerThatCannotStartIsADosError) {
  RunResult r = Run("kelmor", {"-j", "2", "B:\\ARCS\\*"}, 'C', "WORK",
                    Env({{"FAKEARC_SPOIL", HostPath('C', "TOOLS/PKPAK.EXE")}}));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.console, kBefore + Messages({"DOS error - 11"}));
  std::vector<std::string> tails = Tails();
  std::sort(tails.begin(), tails.end());
  EXPECT_EQ(tails, (std::vector<std::string>{"-r B:\\ARCS\\A1.ARC \\temp.$$$", "-r B:\\ARCS\\A2.ARC \\temp.$01"}));
  for (const char* a : {"ARCS/A1.ARC", "ARCS/A2.ARC"}) {
    EXPECT_EQ(ReadFile('B', a), "x") << a;
    EXPECT_EQ(Stamp('B', a), kWinter2001) << a;
    EXPECT_EQ(DosAttr('B', a), 0) << a;
  }
  EXPECT_EQ(List('B', ""), (std::vector<std::string>{"ARCS"}));
}

// A full archive name holds at most 79 characters; a longer one is never
// opened under a cut name: logged (QUODRIX leaves it alone), and the run
// goes on. KELMOR does not unpack it.
TEST_F(JobsTest, ArchiveNameLongerThanAFileNameIsNotTouched) {
  const std::string dir(60, 'D');  // within the 64 characters of a DOS directory
  const std::string at = "C:\\" + dir + "\\";
  const std::string too_long = std::string(80 - at.size() - 4, 'A') + ".ARC";
  const std::string longest = std::string(79 - at.size() - 4, 'B') + ".ARC";
  WriteFile('C', dir + "/" + too_long, "x");
  WriteFile('C', dir + "/" + longest, "x");
  // What a cut name would open.
  WriteFile('C', dir + "/" + too_long.substr(0, too_long.size() - 1), "x");
  struct Case {
    const char* program;
    std::vector<std::string> more_args;
    std::string console;
    std::vector<std::string> tails;
  } cases[] = {
      {"tamvin", {}, Messages({"Logging error...", "See \\TAMVIN.LOG in your default drive root directory..."}),
       {"/T " + at + longest}},
      {"brisel", {"X.BAK"}, Messages({"Logging error...", "See \\BRISEL.LOG in your default drive root directory..."}),
       {"-d " + at + longest + "   X.BAK"}},
      {"quodrix", {"Hi"}, "", {"-x " + at + longest}},
      {"kelmor", {},
       Messages({"Get archive pass...", "Next file to process is " + at + too_long, "Logging error...",
                 "Get archive pass...", "Next file to process is " + at + longest, "Kelmor pass...",
                 "Delete work files pass..."}) +
           "\r\nC:\\TEMP.$$$\\MEMBER.TXT\r\n" + Messages({"See \\KELMOR.LOG in default drive root directory..."}),
       {"-r " + at + longest + " \\temp.$$$", "-a " + at + longest + " \\temp.$$$\\*.*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    std::filesystem::remove(archiver_log_);
    std::vector<std::string> args{at + "*.ARC"};
    args.insert(args.end(), c.more_args.begin(), c.more_args.end());
    RunResult r = Run(c.program, args, 'C', "WORK", Env());
    // QUODRIX passes it over, for a reason the user did not set: a warning too.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, Banner(Upper(c.program)) + c.console);
    EXPECT_EQ(Tails(), c.tails);
    EXPECT_EQ(ReadFile('C', dir + "/" + too_long), "x");
    if (std::string(c.program) != "quodrix") {
      EXPECT_EQ(ReadFile('C', Upper(c.program) + ".LOG"), "ERROR IN FILE - " + at + too_long + "\r\n");
      // The log says only that it failed; standard error says why.
      EXPECT_EQ(r.errors.rfind(std::string(c.program) + ": " + HostPath('C', dir + "/" + too_long) +
                                   ": full name longer than the 79 characters of a DOS file name; logged, not "
                                   "handed to the archiver\n",
                               0),
                0u)
          << r.errors;
    }
  }
}

// A log that cannot be written (read-only) loses the entry of a last
// archive whose name is too long; the code that leaves must not run the loop
// once more over an empty line ("Next file to process is " alone).
TEST_F(JobsTest, UnwritableLogAtTheLastArchiveEndsTheLoop) {
  const std::string dir(60, 'D');
  const std::string at = "C:\\" + dir + "\\";
  const std::string too_long = std::string(80 - at.size() - 4, 'Z') + ".ARC";
  WriteFile('C', dir + "/A.ARC", "x");
  WriteFile('C', dir + "/" + too_long, "x");
  struct Case {
    const char* program;
    std::vector<std::string> more_args;
    std::string console;
  } cases[] = {
      {"tamvin", {}, Messages({"Logging error...", "See \\TAMVIN.LOG in your default drive root directory..."})},
      {"brisel", {"X.BAK"}, Messages({"Logging error...", "See \\BRISEL.LOG in your default drive root directory..."})},
      {"kelmor", {},
       Messages({"Get archive pass...", "Next file to process is " + at + "A.ARC", "Kelmor pass...",
                 "Delete work files pass..."}) +
           "\r\nC:\\TEMP.$$$\\MEMBER.TXT\r\n" +
           Messages({"Get archive pass...", "Next file to process is " + at + too_long, "Logging error...",
                     "See \\KELMOR.LOG in default drive root directory..."})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string log = Upper(c.program) + ".LOG";
    WriteFile('C', log, "ERROR IN FILE - C:\\OLD.ARC\r\n");
    SetDosAttr('C', log, kReadOnly | kArchive);
    std::vector<std::string> args{at + "*"};
    args.insert(args.end(), c.more_args.begin(), c.more_args.end());
    RunResult r = Run(c.program, args, 'C', "WORK", Env());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, Banner(Upper(c.program)) + c.console);
    EXPECT_EQ(ReadFile('C', log), "ERROR IN FILE - C:\\OLD.ARC\r\n");
    // The entry the log could not take is not lost without a word.
    EXPECT_NE(r.errors.find(std::string(c.program) + ": C:\\" + log +
                            ": File access denied...; not logged: ERROR IN FILE - " + at + too_long + "\n"),
              std::string::npos)
        << r.errors;
    // ... and the summary counts it as that, not as logged.
    EXPECT_NE(r.errors.find(" 0 logged, 0 passed over, 1 sent to standard error\n"), std::string::npos) << r.errors;
  }
}

// A command tail holds 126 characters. A line that would be cut (a member
// pattern cut short, a lost redirection) never starts its archiver: the
// archive is logged (QUODRIX leaves it alone) and the run goes on. Each
// case puts the tail of one archive at 127 and of the next at 126.
TEST_F(JobsTest, ArchiverLineThatWouldBeCutIsNotRun) {
  const std::string dir(60, 'D');
  const std::string at = "C:\\" + dir + "\\";
  const std::string cut = std::string(79 - at.size() - 4, 'A') + ".ARC";
  const std::string fits = std::string(78 - at.size() - 4, 'B') + ".ARC";
  WriteFile('C', dir + "/" + cut, "x");
  WriteFile('C', dir + "/" + fits, "x");
  // BRISEL: "-d ", the name (79, then 78), three blanks and 42 characters of members.
  std::vector<std::string> members{at + "*"};
  for (int i = 0; i < 19; ++i) members.push_back(std::string(1, static_cast<char>('A' + i)));
  members.push_back("TUVW");
  RunResult r = Run("brisel", members, 'C', "WORK", Env());
  EXPECT_EQ(r.console, Banner("BRISEL") + Messages({"Logging error...",
                                                    "See \\BRISEL.LOG in your default drive root directory..."}));
  std::string list = "A B C D E F G H I J K L M N O P Q R S TUVW";
  ASSERT_EQ(Tails(), std::vector<std::string>{"-d " + at + fits + "   " + list});
  EXPECT_EQ(Tails()[0].size(), 126u);
  EXPECT_EQ(ReadFile('C', "BRISEL.LOG"), "ERROR IN FILE - " + at + cut + "\r\n");
  EXPECT_EQ(r.errors.rfind("brisel: " + HostPath('C', dir + "/" + cut) +
                               ": archiver command tail longer than the 126 characters DOS passes; logged, not "
                               "handed to the archiver\n",
                           0),
            0u)
      << r.errors;
  EXPECT_EQ(ReadFile('C', dir + "/" + cut), "x");

  // QUODRIX: "/C ", a packer name of 63, " -x ", the name and " < \comment.$$$".
  std::filesystem::remove(archiver_log_);
  const std::string tools(50, 'T');
  InstallArchiver('C', tools, "PKPAK.EXE");
  const std::string quodrix_cut = std::string(42 - 8 - 4, 'A') + ".ARC";  // C:\WORK\ and the name: 42
  const std::string quodrix_fits = std::string(41 - 8 - 4, 'B') + ".ARC";
  WriteFile('C', "WORK/" + quodrix_cut, "x");
  WriteFile('C', "WORK/" + quodrix_fits, "x");
  r = Run("quodrix", {"*", "Hi"}, 'C', "WORK", {{"DOS_PATH", "C:\\" + tools}});
  EXPECT_EQ(r.console, Banner("QUODRIX"));
  EXPECT_EQ(Tails(), std::vector<std::string>{"-x C:\\WORK\\" + quodrix_fits});
  EXPECT_EQ(ReadFile('C', "WORK/" + quodrix_cut), "x");
  EXPECT_EQ(ReadFile('C', "WORK/" + quodrix_fits), "xcomment Hi\r\n\r\n");
}

// A copy of an archiver whose full name is longer than a program start
// takes can never run: the search passes over it and takes a usable copy
// further along the PATH; with none, the archivers are missing.
TEST_F(JobsTest, ArchiverNameTooLongToStartIsPassedOver) {
  WriteFile('C', "WORK/A.ARC", "x");
  const std::string far(58, 'T');  // C:\, 58 and \PKPAK.EXE: 71 characters
  for (const char* n : {"PKPAK.EXE", "PKUNPAK.EXE"}) InstallArchiver('C', far, n);
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::string first_tail;
    const char* missing;
  } cases[] = {
      {"brisel", {"A*", "X"}, "-d C:\\WORK\\A.ARC   X", "PKPAK not accessible on path..."},
      {"quodrix", {"A*", "Hi"}, "-x C:\\WORK\\A.ARC", "PKPAK not accessible on path..."},
      {"kelmor", {"A*"}, "-r C:\\WORK\\A.ARC \\temp.$$$", "PKPAK.EXE and PKUNPAK.EXE not accessible on path..."},
      {"tamvin", {"A*"}, "/T C:\\WORK\\A.ARC", "PKUNPAK.EXE not accessible on path..."},
  };
  for (bool usable_copy : {true, false}) {
    if (!usable_copy) std::filesystem::remove_all(HostPath('C', "TOOLS"));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.program) + (usable_copy ? " with a usable copy" : " without"));
      std::filesystem::remove(archiver_log_);
      RunResult r = Run(c.program, c.args, 'C', "WORK", {{"DOS_PATH", "C:\\" + far + ";C:\\TOOLS"}});
      if (usable_copy) {
        EXPECT_EQ(r.status, 0);
        std::vector<ArchiverRun> runs = ArchiverRuns();
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs[0].cmdline, c.first_tail);
      } else {
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.console,
                  Banner(Upper(c.program)) + Messages({c.missing, "Check path and attribute of executable..."}));
        EXPECT_TRUE(Tails().empty());
        EXPECT_EQ(ReadFile('C', "WORK/A.ARC"), "x");
      }
      for (const char* n : {"ARCSTODO.$$$", "COMMENT.$$$", "TEMP.$$$", "DELETES.$$$"}) EXPECT_FALSE(Exists('C', n)) << n;
      std::filesystem::remove(HostPath('C', "WORK/A.ARC"));
      WriteFile('C', "WORK/A.ARC", "x");
    }
  }
}

TEST_F(JobsTest, QuodrixInterpreterThatCannotStartIsADosError) {
  WriteFile('C', "WORK/A.ARC", "x");
  SetStamp('C', "WORK/A.ARC", kWinter2001);
  RunResult r = Run("quodrix", {"A*", "Hi"}, 'C', "WORK", Env({{"COMSPEC", "C:\\NOSUCH.COM"}}));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.console, Banner("QUODRIX") + Messages({"DOS error - 2"}));
  EXPECT_TRUE(Tails().empty());
  EXPECT_EQ(ReadFile('C', "WORK/A.ARC"), "x");
  EXPECT_EQ(Stamp('C', "WORK/A.ARC"), kWinter2001);
  EXPECT_EQ(List('C', ""), (std::vector<std::string>{"TOOLS", "WORK"}));
}

// Work names left by an interrupted run: KELMOR refuses to start, and its
// cleanup deletes only what is its own to delete.
TEST_F(JobsTest, KelmorRefusesLeftoverWorkNames) {
  WriteFile('C', "WORK/A.ARC", "x");
  struct Case {
    const char* what;
    const char* rel;
    const char* content;  // nullptr: a directory
    std::vector<std::string> root_after;
  } cases[] = {
      {"worklist", "ARCSTODO.$$$", "C:\\OLD.ARC\r\n", {"ARCSTODO.$$$", "TOOLS", "WORK"}},
      // Not this run's: left for the user to see, as every other one.
      {"delete list", "DELETES.$$$", "C:\\TEMP.$$$\\X\r\n", {"DELETES.$$$", "TOOLS", "WORK"}},
      {"scratch with members", "TEMP.$$$/X.TXT", "only copy", {"TEMP.$$$", "TOOLS", "WORK"}},
      {"empty scratch", "TEMP.$$$", nullptr, {"TEMP.$$$", "TOOLS", "WORK"}},
      {"file named like the scratch", "TEMP.$$$", "x", {"TEMP.$$$", "TOOLS", "WORK"}},
      // Those of a stopped run with several archivers at once, whatever this run's count.
      {"another slot's scratch with members", "TEMP.$07/X.TXT", "only copy", {"TEMP.$07", "TOOLS", "WORK"}},
      {"the last slot's empty scratch", "temp.$99", nullptr, {"TOOLS", "WORK", "temp.$99"}},
      {"another slot's delete list", "DELETES.$42", "C:\\TEMP.$42\\X\r\n", {"DELETES.$42", "TOOLS", "WORK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.content) {
      WriteFile('C', c.rel, c.content);
    } else {
      MakeDir('C', c.rel);
    }
    RunResult r = Run("kelmor", {"A*"}, 'C', "WORK", Env());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.console, Banner("KELMOR") + Messages({"\\TEMP.$$$ - \\DELETES.$$$ - \\ARCSTODO.$$$",
                                                      "All of these items needed, please check root directory..."}));
    EXPECT_TRUE(Tails().empty());
    EXPECT_EQ(List('C', ""), c.root_after);
    // Standard error names the name that is there, where, and what to do.
    std::string name = std::string(c.rel).substr(0, std::string(c.rel).find('/'));
    EXPECT_EQ(r.errors.rfind("kelmor: " + HostPath('C', name) + ": exists: ", 0), 0u) << r.errors;
    EXPECT_NE(r.errors.find("when none runs on this drive"), std::string::npos) << r.errors;
    for (const char* n : {"ARCSTODO.$$$", "DELETES.$$$", "TEMP.$$$", "TEMP.$07", "temp.$99", "DELETES.$42"}) {
      std::filesystem::remove_all(HostPath('C', n));
    }
  }
  // Names of the same stem that no slot has are not work names.
  for (const char* n : {"TEMP.$00", "TEMP.$AB"}) MakeDir('C', n);
  WriteFile('C', "DELETES.$1", "x");
  RunResult other = Run("kelmor", {"-j", "2", "A*"}, 'C', "WORK", Env());
  EXPECT_EQ(other.status, 0) << other.console;
  EXPECT_EQ(Tails().size(), 2u);
  EXPECT_EQ(List('C', ""), (std::vector<std::string>{"DELETES.$1", "TEMP.$00", "TEMP.$AB", "TOOLS", "WORK"}));
  for (const char* n : {"TEMP.$00", "TEMP.$AB", "DELETES.$1"}) std::filesystem::remove_all(HostPath('C', n));
  // The members of an interrupted run survive the refusal.
  WriteFile('C', "TEMP.$$$/X.TXT", "only copy");
  Run("kelmor", {"A*"}, 'C', "WORK", Env());
  EXPECT_EQ(ReadFile('C', "TEMP.$$$/X.TXT"), "only copy");
}

// The other tools make their work files anew and delete them; KELMOR's
// leftovers are not theirs to touch.
TEST_F(JobsTest, OtherToolsOverwriteTheirLeftoversAndLeaveKelmors) {
  WriteFile('C', "WORK/A.ARC", "x");
  struct Case {
    const char* program;
    std::vector<std::string> args;
  } cases[] = {{"tamvin", {"A*"}}, {"brisel", {"A*", "X"}}, {"quodrix", {"A*", "New"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    std::filesystem::remove(archiver_log_);
    WriteFile('C', "ARCSTODO.$$$", "C:\\OLD\\ONE.ARC\r\nC:\\OLD\\TWO.ARC\r\n");
    WriteFile('C', "COMMENT.$$$", "old comment\r\n\r\n");
    WriteFile('C', "DELETES.$$$", "C:\\TEMP.$$$\\X.TXT\r\n");
    WriteFile('C', "TEMP.$$$/X.TXT", "only copy");
    RunResult r = Run(c.program, c.args, 'C', "WORK",
                      Env({{"FAKEARC_PEEK", HostPath('C', "ARCSTODO.$$$")}, {"FAKEARC_STDIN", "1"}}));
    EXPECT_EQ(r.console, Banner(Upper(c.program)));
    std::vector<ArchiverRun> runs = ArchiverRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].peek, "C:\\WORK\\A.ARC\r\n");
    if (c.program == std::string("quodrix")) {
      EXPECT_EQ(runs[0].stdin_text, "New\r\n\r\n");
    }
    std::vector<std::string> root{"DELETES.$$$", "TEMP.$$$", "TOOLS", "WORK"};
    if (c.program != std::string("quodrix")) root.insert(root.begin(), "COMMENT.$$$");
    EXPECT_EQ(List('C', ""), root);
    EXPECT_EQ(ReadFile('C', "TEMP.$$$/X.TXT"), "only copy");
  }
}

}  // namespace
}  // namespace itest

namespace itest {
namespace {

class CommentFileTest : public Sandbox {};

TEST_F(CommentFileTest, CommentFileThatCannotBeWrittenIsADosError) {
  WriteFile('C', "WORK/A1.ARC", "x");
  InstallArchiver('C', "TOOLS", "PKPAK.EXE");
  MakeDir('C', "COMMENT.$$$");
  RunResult r = Run("quodrix", {"A*", "Hi"}, 'C', "WORK", {{"DOS_PATH", "C:\\TOOLS"}});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.console, "\r\nQUODRIX version 2.00\r\n\r\nFile access denied...\r\n");
  EXPECT_TRUE(Tails().empty());
  EXPECT_FALSE(Exists('C', "ARCSTODO.$$$"));
}

}  // namespace
}  // namespace itest
