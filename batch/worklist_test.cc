#include "batch/worklist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "batch/batch_run_testing.h"
#include "support/files.h"
#include "support/runtime.h"

namespace batch {
namespace {

namespace fs = std::filesystem;

// Archives in C:\WORK, C:\ARCS, C:\WORK\ARCS, B:\ and B:\ARCS, each with a
// matching directory and files that do not match.
void PutArchives(testkit::TestMachine& m) {
  for (const char* dir : {"C/WORK", "C/ARCS", "C/WORK/ARCS", "B", "B/ARCS"}) {
    std::string root = m.temp().Join(dir);
    fs::create_directories(root + "/AX.ARC");
    for (const char* name : {"A1.ARC", "a2.arc", "B1.ARC", "A3.ZIP"}) testkit::WriteHostFile(root + "/" + name, "x");
  }
}

// Creates, fills and closes the worklist as InitJob and RunJob do.
void WriteWorklist() {
  CreateWorklist();
  BeginWorklist();
  if (ArchivesFound) CompleteWorklist();
  EXPECT_EQ(ArchivesFound, 0);
  support::CloseTextFile(ArcWorklist);
}

TEST(WorklistTest, PatternDirectoryDecidesWhereTheSearchRunsAndTheListLies) {
  struct Case {
    std::string pattern;
    std::string current;  // current directory afterwards, as GetCurrentDir(0) gives it
    char list_drive;      // the drive whose root holds the worklist
    std::string dir;      // what every line starts with
  };
  const Case cases[] = {
      {"A*", "C:\\WORK", 'C', "C:\\WORK\\"},
      {"A*.ZIP", "C:\\WORK", 'C', "C:\\WORK\\"},
      {"B:A*", "B:\\ARCS", 'B', "B:\\ARCS\\"},  // drive only: B keeps its own current directory
      {"B:\\ARCS\\A*", "B:\\ARCS", 'B', "B:\\ARCS\\"},
      {"B:\\A*", "B:\\", 'B', "B:\\"},
      {"\\ARCS\\A*", "C:\\ARCS", 'C', "C:\\ARCS\\"},
      {"ARCS\\A*", "C:\\WORK\\ARCS", 'C', "C:\\WORK\\ARCS\\"},  // applied once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    BatchRun run(Tool::kTamvin, {.args = {c.pattern}, .cwd = "WORK"});
    PutArchives(run.m());
    support::ChangeDir("B:\\ARCS");
    support::ChangeDir("C:");

    EnterPatternDirectory();
    EXPECT_EQ(support::PendingIoError(), 0);
    EXPECT_EQ(support::GetCurrentDir(0), c.current);
    WriteWorklist();
    EXPECT_EQ(run.m().ReadFile(c.list_drive, "ARCSTODO.$$$"),
              c.dir + "A1.ARC\r\n" + c.dir + "AX.ARC\r\n" + c.dir + "a2.arc\r\n");
    DeleteWorklist();
    EXPECT_FALSE(fs::exists(run.m().DrivePath(c.list_drive, "ARCSTODO.$$$")));
  }
}

TEST(WorklistTest, MissingDirectoryLeavesItsCodePendingAndFindsNothing) {
  BatchRun run(Tool::kBrisel, {.args = {"C:\\NOSUCH\\A*"}, .cwd = "WORK"});
  PutArchives(run.m());
  EnterPatternDirectory();
  EXPECT_TRUE(support::IoErrorPending());
  EXPECT_EQ(support::PendingIoError(), machine::kPathNotFound);
  EXPECT_EQ(support::GetCurrentDir(0), "C:\\WORK");
  WriteWorklist();
  EXPECT_EQ(run.m().ReadFile('C', "ARCSTODO.$$$"), "");
}

TEST(WorklistTest, ReadingHelpersEndALoopOnAListThatIsNotThere) {
  BatchRun run(Tool::kTamvin, {.args = {"A*"}, .cwd = "WORK"});
  support::TextFile list;
  support::BindFile(list, "\\none.$$$");
  EXPECT_FALSE(OpenListForReading(list));
  EXPECT_FALSE(support::IoErrorPending());
  Text255 line = "kept?";
  EXPECT_FALSE(ReadListLine(list, &line));
  EXPECT_FALSE(support::IoErrorPending());
}

}  // namespace
}  // namespace batch
