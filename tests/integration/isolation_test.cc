// Runs that share a drive never touch each other, and no run leaves its
// drive through a symlink.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/integration/harness.h"

extern char** environ;

namespace itest {
namespace {

namespace fs = std::filesystem;

constexpr std::time_t kStamp = 981173106;  // an even second in February 2001

/// "\r\n" + text + "\r\n" per text, as the tools show a message.
std::string Messages(const std::vector<std::string>& texts) {
  std::string s;
  for (const auto& t : texts) s += "\r\n" + t + "\r\n";
  return s;
}

const std::string kWorkNames = Messages({"\\TEMP.$$$ - \\DELETES.$$$ - \\ARCSTODO.$$$",
                                         "All of these items needed, please check root directory..."});

struct Tool {
  const char* name;
  std::vector<std::string> words;  ///< after the pattern
  const char* log;                 ///< its job log, or null
};
const Tool kTools[] = {
    {"tamvin", {}, "TAMVIN.LOG"},
    {"brisel", {"*.BAK"}, "BRISEL.LOG"},
    {"quodrix", {"Hi"}, nullptr},
    {"kelmor", {}, "KELMOR.LOG"},
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class IsolationTest : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    for (const char* n : {"PKPAK.EXE", "PKUNPAK.EXE"}) InstallArchiver('C', "TOOLS", n);
    MakeDir('C', "WORK");
    for (const Tool& t : kTools) ProgramCopy(t.name);
  }

  /// Starts program in the background with its own console and error files.
  pid_t Start(const std::string& program, const std::vector<std::string>& args, const std::string& tag,
              std::map<std::string, std::string> env, const std::string& rel_cwd = "WORK") {
    std::vector<std::string> envs = Flatten(RunEnvironment(root_ + "/console-" + tag + ".txt", "C:\\TOOLS", env));
    std::vector<char*> envp = CStrings(envs);
    std::string path = ProgramCopy(program);
    std::vector<std::string> argv_s{path};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv = CStrings(argv_s);
    const std::string cwd = HostPath('C', rel_cwd);
    const std::string errors = root_ + "/stderr-" + tag + ".txt";
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(126);
      int null_in = open("/dev/null", O_RDONLY);
      if (null_in >= 0) dup2(null_in, 0);
      int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) dup2(err, 2);
      setsid();
      execve(path.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    return pid;
  }
  /// Waits for a run that Start began (at most a minute).
  RunResult Finish(pid_t pid, const std::string& tag) {
    RunResult result;
    int status = 0;
    for (int waited = 0;; ++waited) {
      if (waitpid(pid, &status, WNOHANG) == pid) break;
      if (waited > 6000) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << tag << " did not finish";
        break;
      }
      usleep(10000);
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.console = Slurp(root_ + "/console-" + tag + ".txt");
    result.errors = Slurp(root_ + "/stderr-" + tag + ".txt");
    return result;
  }
  void Archive(const std::string& rel, const std::string& content = "x") {
    WriteFile('C', rel, content);
    SetStamp('C', rel, kStamp);
  }
};

// --- Two runs on one drive ---------------------------------------------------

struct Pair {
  int first, second;
};

class PairTest : public IsolationTest, public ::testing::WithParamInterface<Pair> {};

// The first run works on C:\ARCS, the second, started while the first is
// inside its archiver, on C:\OTHER. Both keep their work files and logs in
// C:\. The second ends with its message and touches nothing of the first;
// the first completes as if alone.
TEST_P(PairTest, TheSecondRunEndsWithItsMessageAndTouchesNothingOfTheFirst) {
  const Tool& a = kTools[GetParam().first];
  const Tool& b = kTools[GetParam().second];
  SCOPED_TRACE(std::string(a.name) + " then " + b.name);
  Archive("ARCS/A1.ARC");
  Archive("ARCS/A2.ARC");
  Archive("OTHER/B1.ARC", "mine");
  std::vector<std::string> a_args{"C:\\ARCS\\*"}, b_args{"C:\\OTHER\\*"};
  a_args.insert(a_args.end(), a.words.begin(), a.words.end());
  b_args.insert(b_args.end(), b.words.begin(), b.words.end());

  // The first fails on A1, so that it has a log line, and waits in each archiver.
  pid_t first = Start(a.name, a_args, "first",
                      {{"FAKEARC_SLEEP_MS", "700"}, {"FAKEARC_EXIT_A1", "1"},
                       {"FAKEARC_PEEK", HostPath('C', "ARCSTODO.$$$")}, {"FAKEARC_MEMBERS", ","}});
  ASSERT_TRUE(AwaitArchiverRecord("A1.ARC"));
  const std::vector<std::string> root_during = List('C', "");
  RunResult second = Finish(Start(b.name, b_args, "second", {}), "second");
  const std::vector<std::string> root_after = List('C', "");
  RunResult alone = Finish(first, "first");

  // Its message alone: nothing of the first's is named as its own leftover.
  std::string banner = b.name;
  std::transform(banner.begin(), banner.end(), banner.begin(), [](unsigned char ch) { return std::toupper(ch); });
  EXPECT_EQ(second.console, Messages({banner + " version 2.00"}) +
                                (std::string(b.name) == "kelmor" ? kWorkNames : Messages({"DOS error - 32"})));
  EXPECT_EQ(second.status, 2);
  if (std::string(b.name) != "kelmor") {
    // Standard error names the host file the first run holds.
    const bool comment_first = std::string(a.name) == "quodrix" && std::string(b.name) == "quodrix";
    EXPECT_NE(second.errors.find(std::string(b.name) + ": " + HostPath('C', comment_first ? "COMMENT.$$$" : "ARCSTODO.$$$") +
                                 ": held by another run that is still going (DOS error 32)"),
              std::string::npos)
        << second.errors;
  }
  EXPECT_EQ(ArchiverLog().find("OTHER"), std::string::npos);  // the second never started an archiver
  EXPECT_EQ(ReadFile('C', "OTHER/B1.ARC"), "mine");
  EXPECT_EQ(Stamp('C', "OTHER/B1.ARC"), kStamp);
  EXPECT_EQ(root_after, root_during);  // nothing of the first's was removed meanwhile

  // The first saw its own worklist at every archiver and went through it all.
  EXPECT_EQ(alone.console.find("DOS error"), std::string::npos) << alone.console;
  int a2_runs = 0;
  for (const ArchiverRun& run : ArchiverRuns()) {
    EXPECT_EQ(run.peek.find("OTHER"), std::string::npos) << run.peek;
    EXPECT_NE(run.peek.find("C:\\ARCS\\A1.ARC"), std::string::npos) << run.peek;
    if (run.cmdline.find("A2.ARC") != std::string::npos) ++a2_runs;
  }
  EXPECT_GE(a2_runs, 1);
  if (a.log != nullptr) {
    EXPECT_EQ(ReadFile('C', a.log), "ERROR IN FILE - C:\\ARCS\\A1.ARC\r\n");
  }
  std::vector<std::string> left = List('C', "");
  std::vector<std::string> want{"ARCS", "OTHER", "TOOLS", "WORK"};
  if (a.log != nullptr) want.push_back(a.log);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(left, want);
}

std::vector<Pair> AllPairs() {
  std::vector<Pair> pairs;
  for (int a = 0; a < 4; ++a) {
    for (int b = 0; b < 4; ++b) pairs.push_back({a, b});
  }
  return pairs;
}

INSTANTIATE_TEST_SUITE_P(OneDrive, PairTest, ::testing::ValuesIn(AllPairs()), [](const auto& info) {
  return std::string(kTools[info.param.first].name) + "_then_" + kTools[info.param.second].name;
});

// --- Two runs whose drives overlap ---------------------------------------------

// The first run's drive C: is the folder that holds ARCS; the second's D:
// is ARCS itself (its current drive too, so that their work files and logs
// lie apart). The second starts once the first's archiver has changed the
// archive and before the first puts its date and attributes back: it meets
// the archive held, passes it over with the reason on standard error and
// counts it, and never reads, changes or puts back anything of it.
TEST_F(IsolationTest, AnArchiveHeldByARunOfAnotherDriveIsPassedOver) {
  struct First {
    int tool;           // in kTools
    const char* when;   // its archiver's command that changes the archive
  };
  const First firsts[] = {{1, "-D"}, {3, "-A"}};
  for (const First& f : firsts) {
    for (const Tool& b : kTools) {
      const Tool& a = kTools[f.tool];
      SCOPED_TRACE(std::string(a.name) + " then " + b.name);
      fs::remove_all(HostPath('C', "ARCS"));
      fs::remove(archiver_log_);
      Archive("ARCS/A1.ARC");
      SetDosAttr('C', "ARCS/A1.ARC", 0);
      const std::string go = root_ + "/go";
      fs::remove(go);
      std::vector<std::string> a_args{"C:\\ARCS\\*"}, b_args{"D:\\*"};
      a_args.insert(a_args.end(), a.words.begin(), a.words.end());
      b_args.insert(b_args.end(), b.words.begin(), b.words.end());
      pid_t first = Start(a.name, a_args, "first", {{"FAKEARC_AWAIT", go}, {"FAKEARC_WHEN", f.when}});
      ASSERT_TRUE(AwaitArchiverRecord(std::string(f.when).substr(1) == "D" ? "-d C:" : "-a C:"));
      const std::string changed = ReadFile('C', "ARCS/A1.ARC");
      RunResult second = Finish(Start(b.name, b_args, "second", {{"DOS_DRIVE_D", HostPath('C', "ARCS")}}, "ARCS"),
                                "second");
      std::ofstream(go).put('\n');
      RunResult alone = Finish(first, "first");

      EXPECT_NE(second.errors.find(std::string(b.name) + ": " + HostPath('C', "ARCS/A1.ARC") + ": passed over: held by another run"),
                std::string::npos)
          << second.errors;
      EXPECT_NE(second.errors.find("1 passed over"), std::string::npos) << second.errors;
      EXPECT_EQ(ArchiverLog().find("D:\\"), std::string::npos);  // the second started no archiver on it
      EXPECT_EQ(ReadFile('C', "ARCS/A1.ARC"), changed);
      // The first put back the archive's own date and attributes, and nothing came after it.
      EXPECT_EQ(Stamp('C', "ARCS/A1.ARC"), kStamp);
      EXPECT_EQ(DosAttr('C', "ARCS/A1.ARC"), 0);
      EXPECT_EQ(alone.status, 0) << alone.console;
      for (const char* left : {"ARCSTODO.$$$", "COMMENT.$$$", "TAMVIN.LOG", "BRISEL.LOG", "KELMOR.LOG"}) {
        EXPECT_FALSE(Exists('C', std::string("ARCS/") + left)) << left;
      }
    }
  }
}

// Two runs whose patterns lie on different drives share the job log of the
// drive current at start. The second finds the log the first made, and holds,
// and would lose every entry it has to add: it ends with "DOS error - 32"
// before its first archive, and the first keeps its log and completes.
TEST_F(IsolationTest, ASecondRunWhoseLogTheFirstHoldsEndsBeforeItsArchives) {
  Archive("ARCS/A1.ARC");
  Archive("ARCS/A2.ARC");
  WriteFile('B', "OTHER/B1.ARC", "mine");
  for (const Tool& t : kTools) {
    if (t.log == nullptr) continue;
    SCOPED_TRACE(t.name);
    for (const char* f : {"/console-first.txt", "/console-second.txt"}) fs::remove(root_ + f);
    fs::remove(archiver_log_);
    std::vector<std::string> a_args{"C:\\ARCS\\*"}, b_args{"B:\\OTHER\\*"};
    a_args.insert(a_args.end(), t.words.begin(), t.words.end());
    b_args.insert(b_args.end(), t.words.begin(), t.words.end());
    pid_t first = Start(t.name, a_args, "first", {{"FAKEARC_SLEEP_MS", "700"}, {"FAKEARC_MEMBERS", ","}});
    ASSERT_TRUE(AwaitArchiverRecord("A1.ARC"));
    RunResult second = Finish(Start(t.name, b_args, "second", {{"FAKEARC_EXIT", "1"}}), "second");
    RunResult alone = Finish(first, "first");
    std::string banner = t.name;
    std::transform(banner.begin(), banner.end(), banner.begin(), [](unsigned char ch) { return std::toupper(ch); });
    EXPECT_EQ(second.console, Messages({banner + " version 2.00", "DOS error - 32"}));
    EXPECT_NE(second.errors.find(std::string(t.name) + ": " + HostPath('C', t.log) + ": held by another run"),
              std::string::npos)
        << second.errors;
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(ArchiverLog().find("OTHER"), std::string::npos);  // no archive of the second was touched
    EXPECT_EQ(alone.status, 0) << alone.console;
    EXPECT_EQ(List('C', ""), (std::vector<std::string>{"ARCS", "TOOLS", "WORK"}));
    EXPECT_EQ(List('B', ""), std::vector<std::string>{"OTHER"});
  }
}

// --- Symlinks ------------------------------------------------------------------

// A link that leads out of the drive is not there for any tool: neither an
// archive nor a folder of archives behind it is ever touched.
TEST_F(IsolationTest, ASymlinkOutOfTheDriveIsInvisible) {
  Archive("ARCS/A1.ARC");
  fs::create_directories(root_ + "/outside");
  std::ofstream(root_ + "/outside/X.ARC") << "outside";
  fs::create_symlink(root_ + "/outside/X.ARC", HostPath('C', "ARCS/OUT.ARC"));
  fs::create_symlink(root_ + "/outside", HostPath('C', "ARCS/OUTDIR"));
  for (const Tool& t : kTools) {
    SCOPED_TRACE(t.name);
    for (const char* pattern : {"C:\\ARCS\\*", "C:\\ARCS\\OUTDIR\\*"}) {
      std::vector<std::string> args{pattern};
      args.insert(args.end(), t.words.begin(), t.words.end());
      Finish(Start(t.name, args, "run", {}), "run");
    }
  }
  EXPECT_EQ(ArchiverLog().find("OUT"), std::string::npos) << ArchiverLog();
  EXPECT_NE(ArchiverLog().find("A1.ARC"), std::string::npos);
  EXPECT_EQ(Slurp(root_ + "/outside/X.ARC"), "outside");
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "/outside"), fs::directory_iterator()), 1);
}

// Work files planted as symlinks, to an archive of the drive or to a file
// outside it: whatever the run says, nothing is written through them.
TEST_F(IsolationTest, APlantedWorkFileSymlinkIsNeverWrittenThrough) {
  Archive("ARCS/A1.ARC", "archive");
  fs::create_directories(root_ + "/outside");
  for (const char* work : {"ARCSTODO.$$$", "COMMENT.$$$", "TAMVIN.LOG", "BRISEL.LOG", "KELMOR.LOG", "DELETES.$$$"}) {
    for (bool inside : {true, false}) {
      SCOPED_TRACE(std::string(work) + (inside ? " to an archive" : " out of the drive"));
      const std::string victim = inside ? HostPath('C', "ARCS/A1.ARC") : root_ + "/outside/VICTIM";
      std::ofstream(victim, std::ios::binary | std::ios::trunc) << "archive";
      fs::create_symlink(victim, HostPath('C', work));
      for (const Tool& t : kTools) {
        std::vector<std::string> args{"C:\\WORK\\*"};
        args.insert(args.end(), t.words.begin(), t.words.end());
        Finish(Start(t.name, args, "run", {}), "run");
        EXPECT_EQ(Slurp(victim), "archive") << t.name;
        // A link out of the drive is not there for DOS, so it stays; one
        // inside may be deleted as a name, but is never made a file.
        const fs::file_status st = fs::symlink_status(HostPath('C', work));
        if (inside) {
          EXPECT_TRUE(!fs::exists(st) || fs::is_symlink(st)) << t.name;
          if (!fs::exists(st)) fs::create_symlink(victim, HostPath('C', work));
        } else {
          EXPECT_TRUE(fs::is_symlink(st)) << t.name;
        }
      }
      fs::remove(HostPath('C', work));
    }
  }
}

// A folder of the drive reached through a symlink: the archivers the tool
// starts there take the tool's drive and directory (DOS_CWD), not the drive
// whose root the host path happens to lie in.
TEST_F(IsolationTest, AnArchiverStartedThroughASymlinkSeesTheSameDrive) {
  Archive("REAL/A1.ARC");
  fs::create_symlink("REAL", HostPath('C', "LINKED"));
  RunResult r = Finish(Start("kelmor", {"C:\\LINKED\\*"}, "run", {{"DOS_DRIVE_D", HostPath('C', "REAL")}}), "run");
  std::vector<ArchiverRun> runs = ArchiverRuns();
  ASSERT_EQ(runs.size(), 2u) << r.console;
  EXPECT_EQ(runs[0].cmdline, "-r C:\\LINKED\\A1.ARC \\temp.$$$");
  EXPECT_EQ(runs[0].exit, "0");  // \temp.$$$ is C:'s, which the tool made
  EXPECT_EQ(runs[1].members, "MEMBER.TXT");
  EXPECT_EQ(runs[0].cwd, HostPath('C', "REAL"));
  EXPECT_EQ(List('C', "REAL"), std::vector<std::string>{"A1.ARC"});  // nothing made on D:'s root
}

}  // namespace
}  // namespace itest
