#include "batch/folder_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "batch/batch_run_testing.h"
#include "batch/run_end.h"
#include "batch/worklist.h"
#include "machine/fault_dos.h"
#include "support/files.h"
#include "support/runtime.h"

namespace batch {
namespace {

namespace fs = std::filesystem;

// A file of drive C: with the folders it lies in.
void Put(testkit::TestMachine& m, const std::string& relative) {
  fs::create_directories(fs::path(m.DrivePath('C', relative)).parent_path());
  m.WriteFile('C', relative, "x");
}

// A collection below C:\BBS: archives in the folder itself and in nested
// folders, an empty folder and a file that does not match.
void PutTree(testkit::TestMachine& m) {
  for (const char* f : {"BBS/B.ARC", "BBS/A.ARC", "BBS/X.TXT", "BBS/SUB2/C.ARC", "BBS/SUB1/D.ARC",
                        "BBS/SUB1/DEEP/E.ARC"}) {
    Put(m, f);
  }
  fs::create_directories(m.DrivePath('C', "BBS/EMPTY"));
}

// The pre-order of PutTree: a folder's archives, then each subfolder's, in
// byte order at every level.
const char* const kTreeOrder[] = {"C:\\BBS\\A.ARC", "C:\\BBS\\B.ARC", "C:\\BBS\\SUB1\\D.ARC",
                                  "C:\\BBS\\SUB1\\DEEP\\E.ARC", "C:\\BBS\\SUB2\\C.ARC"};

std::string Lines(std::initializer_list<std::string> names) {
  std::string s;
  for (const auto& n : names) s += n + "\r\n";
  return s;
}

std::string TreeLines() {
  std::string s;
  for (const char* n : kTreeOrder) s += std::string(n) + "\r\n";
  return s;
}

struct WalkResult {
  std::string list;    // the worklist as written
  std::string errors;  // standard error
  bool found_first = false;
};

// Writes the worklist of pattern under -r as a tool's InitJob and RunJob do.
WalkResult RunWalk(BatchRun& run) {
  WalkResult r;
  testing::internal::CaptureStderr();
  EnterPatternDirectory();
  EXPECT_EQ(support::PendingIoError(), 0);
  Text255 before = support::GetCurrentDir(0);
  CreateWorklist();
  BeginWorklist();
  r.found_first = ArchivesFound == 1;
  if (ArchivesFound) CompleteWorklist();
  support::CloseTextFile(ArcWorklist);
  r.errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(support::GetCurrentDir(0), before) << "the walk moved the current directory";
  r.list = run.m().ReadFile('C', "ARCSTODO.$$$");
  DeleteWorklist();
  return r;
}

class FolderWalkTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    RecurseIntoFolders = true;
  }
  void TearDown() override { RecurseIntoFolders = false; }
};

TEST_F(FolderWalkTest, RulesOfTheWalk) {
  struct Case {
    const char* name;
    std::string pattern;
    std::function<void(testkit::TestMachine&)> arrange;
    std::string list;
    std::vector<std::string> errors;  // each on standard error, in this order
    unsigned passed_over;
    unsigned unlisted_found = 0;  // found but not listed: archives DOS cannot show
  };
  const Case cases[] = {
      {"pre-order, each level in listing order", "\\BBS\\*", nullptr, TreeLines(), {}, 0},
      {"the name pattern applies to archives, every folder is walked", "\\BBS\\D*", nullptr,
       Lines({"C:\\BBS\\SUB1\\D.ARC"}), {}, 0},
      {"symlinks back and to a sibling are not walked again", "\\BBS\\*",
       [](testkit::TestMachine& m) {
         fs::create_directory_symlink("..", m.DrivePath('C', "BBS/SUB1/BACK"));
         fs::create_directory_symlink("../SUB1", m.DrivePath('C', "BBS/SUB2/TWIN"));
         fs::create_directory_symlink(m.DrivePath('C', "BBS"), m.DrivePath('C', "BBS/SUB2/ROOT"));
       },
       TreeLines(), {}, 0},
      {"hidden and system folders are not entered, silently", "\\BBS\\*",
       [](testkit::TestMachine& m) {
         Put(m, "BBS/.HIDDEN/H.ARC");
         Put(m, "BBS/HID/H.ARC");
         Put(m, "BBS/SYS/S.ARC");
         ASSERT_EQ(m.host().SetAttributes("C:\\BBS\\HID", machine::kAttrHidden), machine::kOk);
         ASSERT_EQ(m.host().SetAttributes("C:\\BBS\\SYS", machine::kAttrSystem), machine::kOk);
       },
       TreeLines(), {}, 0},
      {"the run's work folders in the root are not entered; elsewhere they are ordinary", "\\*",
       [](testkit::TestMachine& m) {
         for (const char* f : {"TEMP.$$$/W.ARC", "temp.$01/W.ARC", "TEMP.$99/W.ARC", "TEMP.$00/K.ARC",
                               "BBS/TEMP.$$$/K.ARC"}) {
           Put(m, f);
         }
       },
       Lines({"C:\\BBS\\A.ARC", "C:\\BBS\\B.ARC", "C:\\BBS\\SUB1\\D.ARC", "C:\\BBS\\SUB1\\DEEP\\E.ARC",
              "C:\\BBS\\SUB2\\C.ARC", "C:\\BBS\\TEMP.$$$\\K.ARC", "C:\\TEMP.$00\\K.ARC"}),
       {}, 0},
      {"a folder DOS cannot show is named and passed over, as an archive deep below is", "\\BBS\\*",
       [](testkit::TestMachine& m) {
         Put(m, "BBS/SUB1/NO NAME/N.ARC");
         Put(m, "BBS/SUB1/DEEP/ODD NAME.ARC");
       },
       TreeLines(),
       {"/BBS/SUB1/NO NAME: folder name DOS cannot show, passed over\n",
        "/BBS/SUB1/DEEP/ODD NAME.ARC: passed over: name DOS cannot show\n"},
       2, 1},
      {"a folder too deep to enter is named and passed over; the deepest that fits is walked", "\\BBS\\*",
       [](testkit::TestMachine& m) {
         // "BBS\SUB2\", 53 characters and "\G" make 64, as deep as DOS goes; "\GG" is one too many.
         std::string fits = "BBS/SUB2/" + std::string(53, 'F');
         Put(m, fits + "/F.ARC");
         Put(m, fits + "/G/G.ARC");
         Put(m, fits + "/GG/GG.ARC");
       },
       Lines({"C:\\BBS\\A.ARC", "C:\\BBS\\B.ARC", "C:\\BBS\\SUB1\\D.ARC", "C:\\BBS\\SUB1\\DEEP\\E.ARC",
              "C:\\BBS\\SUB2\\C.ARC", "C:\\BBS\\SUB2\\" + std::string(53, 'F') + "\\F.ARC",
              "C:\\BBS\\SUB2\\" + std::string(53, 'F') + "\\G\\G.ARC"}),
       {"/BBS/SUB2/" + std::string(53, 'F') + "/GG: the folder is 65 characters deep on C: and DOS enters at most 64, "
        "passed over\n"},
       1},
      {"an archive only deep below still counts as found", "\\BBS\\E*", nullptr,
       Lines({"C:\\BBS\\SUB1\\DEEP\\E.ARC"}), {}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ResetRunState();
    BatchRun run(Tool::kTamvin, {.args = {k.pattern}, .cwd = "WORK"});
    fs::create_directories(run.m().DrivePath('C', "WORK"));
    PutTree(run.m());
    if (k.arrange) k.arrange(run.m());
    WalkResult r = RunWalk(run);
    EXPECT_EQ(r.list, k.list);
    std::string expected_errors;
    for (const auto& e : k.errors) expected_errors += "tamvin: " + run.m().DrivePath('C') + e;
    EXPECT_EQ(r.errors, expected_errors);
    EXPECT_EQ(Counts.passed_over, k.passed_over);
    EXPECT_EQ(Counts.found, std::count(k.list.begin(), k.list.end(), '\n') + k.unlisted_found);
    EXPECT_TRUE(r.found_first);
  }
}

TEST_F(FolderWalkTest, ATreeWithoutArchivesFindsNothingAndSaysSoOnce) {
  BatchRun run(Tool::kTamvin, {.args = {"\\BBS\\*"}, .cwd = "WORK"});
  for (const char* d : {"WORK", "BBS/A/B", "BBS/C"}) fs::create_directories(run.m().DrivePath('C', d));
  Put(run.m(), "BBS/A/X.TXT");
  EnterPatternDirectory();
  StartWorklist();
  EXPECT_EQ(ArchivesFound, 0);
  EXPECT_FALSE(FinishWorklist());
  std::string screen = run.m().ConsoleText();
  EXPECT_EQ(screen.find("No ARC files to process..."), screen.rfind("No ARC files to process..."));
  EXPECT_NE(screen.find("No ARC files to process..."), std::string::npos);
  DeleteWorklist();
}

// A run that ends before its worklist was written whole still counts every
// match of the tree in its summary.
TEST_F(FolderWalkTest, AnEarlyEndCountsTheMatchesOfTheWholeTree) {
  BatchRun run(Tool::kTamvin, {.args = {"\\BBS\\*"}, .cwd = "WORK"});
  fs::create_directories(run.m().DrivePath('C', "WORK"));
  PutTree(run.m());
  EnterPatternDirectory();
  StartWorklist();
  ASSERT_EQ(ArchivesFound, 1);
  CountUnlistedMatches();
  EXPECT_EQ(Counts.found, 5u);
  support::CloseTextFile(ArcWorklist);
  EXPECT_EQ(run.m().ReadFile('C', "ARCSTODO.$$$"), "C:\\BBS\\A.ARC\r\n");
  DeleteWorklist();
}

// A folder that is one of the folders on the current path under another
// name (as a bind mount of an ancestor shows) is not entered: the host
// identity tells it, where no symlink does.
class MountedAncestor : public machine::DosWrapper {
 public:
  MountedAncestor(machine::Dos& target, std::string mount, std::string ancestor)
      : DosWrapper(target), mount_(std::move(mount)), ancestor_(std::move(ancestor)) {}
  machine::DosError GetHostIdentity(std::string_view path, machine::HostIdentity* identity) override {
    return DosWrapper::GetHostIdentity(path == mount_ ? std::string_view(ancestor_) : path, identity);
  }

 private:
  std::string mount_, ancestor_;
};

TEST_F(FolderWalkTest, AFolderThatIsAnAncestorIsNotWalkedAgain) {
  BatchRun run(Tool::kTamvin, {.args = {"\\BBS\\*"}, .cwd = "WORK"});
  fs::create_directories(run.m().DrivePath('C', "WORK"));
  PutTree(run.m());
  Put(run.m(), "BBS/SUB1/LOOP/L.ARC");
  MountedAncestor mounted(run.m().dos(), "C:\\BBS\\SUB1\\LOOP", "C:\\BBS");
  support::UseMachine(&mounted);
  WalkResult r = RunWalk(run);
  support::UseMachine(&run.m().dos());
  EXPECT_EQ(r.list, TreeLines());
  EXPECT_EQ(r.errors, "");
}

// A subfolder the host will not let the run read (here its search fails)
// is named and passed over; the walk goes on with the next one.
TEST_F(FolderWalkTest, AFolderThatCannotBeSearchedIsNamedAndPassedOver) {
  BatchRun run(Tool::kTamvin, {.args = {"\\BBS\\*"}, .cwd = "WORK"});
  fs::create_directories(run.m().DrivePath('C', "WORK"));
  for (const char* f : {"BBS/A.ARC", "BBS/SUB1/D.ARC", "BBS/SUB2/C.ARC"}) Put(run.m(), f);
  // The searches: the archives of C:\BBS, its folders, then the archives of C:\BBS\SUB1.
  run.m().dos().Fail(machine::Call::kFindFirst, machine::kPathNotFound, /*skip=*/2);
  WalkResult r = RunWalk(run);
  EXPECT_EQ(r.list, Lines({"C:\\BBS\\A.ARC", "C:\\BBS\\SUB2\\C.ARC"}));
  EXPECT_EQ(r.errors, "tamvin: " + run.m().DrivePath('C', "BBS/SUB1") +
                          ": the folder cannot be searched (DOS error 3), passed over\n");
  EXPECT_EQ(Counts.passed_over, 1u);
}

// The walk keeps one search open per folder on its path and none once it
// is over: the machine's table of searches is as it was.
TEST_F(FolderWalkTest, LeavesNoSearchOpen) {
  BatchRun run(Tool::kTamvin, {.args = {"\\BBS\\*"}, .cwd = "WORK"});
  fs::create_directories(run.m().DrivePath('C', "WORK"));
  PutTree(run.m());
  auto open_fds = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  auto before = open_fds();
  WalkResult r = RunWalk(run);
  EXPECT_EQ(r.list, TreeLines());
  EXPECT_EQ(open_fds(), before);
}

}  // namespace
}  // namespace batch
