#include "batch/job_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "batch/batch_run_testing.h"
#include "batch/run_end.h"
#include "support/files.h"
#include "support/run_child.h"
#include "support/runtime.h"

namespace batch {
namespace {

namespace fs = std::filesystem;

TEST(DosErrorTextTest, ThreeCodesHaveWordsTheRestTheirNumber) {
  const std::pair<std::int16_t, const char*> cases[] = {
      {machine::kPathNotFound, "Path not found..."},
      {machine::kTooManyOpenFiles, "Too many open files..."},
      {machine::kAccessDenied, "File access denied..."},
      {machine::kFileNotFound, "DOS error - 2"},
      {machine::kNotEnoughMemory, "DOS error - 8"},
      {support::kNoRoomForFreeList, "DOS error - -1"},
      {support::kShrinkRefused, "DOS error - -2"},
      {machine::kInvalidDrive, "DOS error - 15"},
      {150, "DOS error - 150"},  // run-time I/O codes: 150 + the critical error
      {162, "DOS error - 162"},
      {0, "DOS error - 0"},
  };
  for (auto [code, text] : cases) EXPECT_EQ(DosErrorText(code), text) << code;
}

TEST(ReportDosErrorTest, ShowsTheMessageAndHaltsWithTheErrorCode) {
  BatchRun run(Tool::kTamvin);
  EXPECT_EQ(BatchRun::HaltCode([] { ReportDosError(-2); }), 2);
  EXPECT_EQ(run.m().ConsoleText(), "\r\nDOS error - -2\r\n");
}

TEST(JobLogTest, LogLivesInTheStartDriveRootAndOpeningKeepsAnExistingOne) {
  BatchRun run(Tool::kTamvin);
  support::ChangeDir("B:\\");  // as a pattern on another drive does
  OpenJobLog();
  EXPECT_EQ(run.m().ReadFile('C', "TAMVIN.LOG"), "");  // created empty, in C:'s root
  EXPECT_FALSE(fs::exists(run.m().DrivePath('B', "TAMVIN.LOG")));

  // An existing log stays as it is, also with an untested failure pending.
  const std::string old = "ERROR IN FILE - C:\\OLD.ARC\r\n\x1A";
  run.m().WriteFile('C', "TAMVIN.LOG", old);
  support::SetIoError(5);
  OpenJobLog();
  EXPECT_EQ(run.m().ReadFile('C', "TAMVIN.LOG"), old);
  EXPECT_EQ(JobLog.mode, support::FileMode::kClosed);
  EXPECT_EQ(run.m().ConsoleText(), "");
}

TEST(JobLogTest, LogThatCannotBeCreatedEndsTheRun) {
  BatchRun run(Tool::kKelmor);
  fs::create_directory(run.m().DrivePath('C', "KELMOR.LOG"));
  EXPECT_EQ(BatchRun::HaltCode([] { OpenJobLog(); }), 2);
  EXPECT_EQ(run.m().ConsoleText(), "\r\nFile access denied...\r\n");
}

TEST(JobLogTest, FailedArchivesAreAppendedWhereTheCtrlZWas) {
  BatchRun run(Tool::kBrisel);
  run.m().WriteFile('C', "BRISEL.LOG", "ERROR IN FILE - C:\\OLD.ARC\r\n\x1A");
  OpenJobLog();
  LogFailedArchive("C:\\ARCS\\A1.ARC");
  LogFailedArchive("B:\\A2.ARC");
  EXPECT_EQ(run.m().ReadFile('C', "BRISEL.LOG"),
            "ERROR IN FILE - C:\\OLD.ARC\r\nERROR IN FILE - C:\\ARCS\\A1.ARC\r\nERROR IN FILE - B:\\A2.ARC\r\n");
  EXPECT_EQ(run.m().ConsoleText(), "\r\nLogging error...\r\n\r\nLogging error...\r\n");
}

// An entry the log refused went to standard error: the summary counts it
// under that label, never as logged, and the run still ends as one that
// logged a failure.
TEST(JobLogTest, AnEntryTheLogRefusedIsCountedAsSentToStandardError) {
  struct Case {
    const char* what;
    bool read_only;
    std::string summary;
  } cases[] = {
      {"the log takes it", false, "tamvin: 0 found, 0 processed, 1 logged, 0 passed over\n"},
      {"a read-only log", true, "tamvin: 0 found, 0 processed, 0 logged, 0 passed over, 1 sent to standard error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BatchRun run(Tool::kTamvin);
    ResetRunState();
    run.m().WriteFile('C', "TAMVIN.LOG", "");
    if (c.read_only) fs::permissions(run.m().DrivePath('C', "TAMVIN.LOG"), fs::perms::owner_read);
    OpenJobLog();
    LogFailedArchive("C:\\WORK\\X.ARC");
    EXPECT_EQ(SummaryLine(), c.summary);
    EXPECT_EQ(FinishedCode(), kExitLogged);
    support::PendingIoError();
  }
}

TEST(JobLogTest, ReportDeletesAnEmptyLogAndPointsToOneWithEntries) {
  const std::pair<Tool, const char*> tools[] = {
      {Tool::kKelmor, "See \\KELMOR.LOG in default drive root directory..."},
      {Tool::kBrisel, "See \\BRISEL.LOG in your default drive root directory..."},
      {Tool::kTamvin, "See \\TAMVIN.LOG in your default drive root directory..."},
  };
  for (auto [tool, pointer] : tools) {
    SCOPED_TRACE(pointer);
    BatchRun run(tool);
    const std::string log = std::string(CurrentTool().log_name);

    ReportJobLog();  // no log at all: nothing happens
    OpenJobLog();
    ReportJobLog();
    EXPECT_FALSE(fs::exists(run.m().DrivePath('C', log)));

    OpenJobLog();
    LogFailedArchive("C:\\WORK\\X.ARC");
    ReportJobLog();
    EXPECT_TRUE(fs::exists(run.m().DrivePath('C', log)));
    EXPECT_EQ(run.m().ConsoleText(), "\r\nLogging error...\r\n\r\n" + std::string(pointer) + "\r\n");
  }
}

// What ReportJobLog finds around it: a code an earlier untested step left
// pending (a reopen that failed after a packer removed the archive) is not
// the log's failure, and a read-only log with entries is pointed to.
TEST(JobLogTest, ReportIsNotMisledByAPendingCodeOrAnUnreadableSize) {
  const std::string kPointer = "\r\nSee \\BRISEL.LOG in your default drive root directory...\r\n";
  struct Case {
    const char* what;
    std::string content;
    machine::Word pending;
    bool read_only;
    bool kept;
    std::string console;
  } cases[] = {
      {"entries, code pending", "ERROR IN FILE - C:\\A.ARC\r\n", 2, false, true, kPointer},
      {"empty, code pending", "", 2, false, false, ""},
      {"read-only, entries", "ERROR IN FILE - C:\\A.ARC\r\n", 0, true, true, kPointer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BatchRun run(Tool::kBrisel);
    run.m().WriteFile('C', "BRISEL.LOG", c.content);
    if (c.read_only) fs::permissions(run.m().DrivePath('C', "BRISEL.LOG"), fs::perms::owner_read);
    support::SetIoError(c.pending);
    ReportJobLog();
    EXPECT_EQ(fs::exists(run.m().DrivePath('C', "BRISEL.LOG")), c.kept);
    EXPECT_EQ(run.m().ConsoleText(), c.console);
  }
}

// The exit cleanup of a run that ends before ReportJobLog removes the log
// only when this run created it and it is still empty.
TEST(JobLogTest, ExitCleanupRemovesOnlyAnEmptyLogOfItsOwn) {
  struct Case {
    const char* what;
    const char* before;  // nullptr: no log
    bool log_entry;
    bool kept;
  } cases[] = {
      {"created, empty", nullptr, false, false},
      {"created, an entry", nullptr, true, true},
      {"there before, empty", "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BatchRun run(Tool::kTamvin);
    JobLogCreated = false;
    if (c.before) run.m().WriteFile('C', "TAMVIN.LOG", c.before);
    OpenJobLog();
    if (c.log_entry) LogFailedArchive("C:\\WORK\\X.ARC");
    DeleteEmptyJobLog();
    EXPECT_EQ(fs::exists(run.m().DrivePath('C', "TAMVIN.LOG")), c.kept);
  }
}

}  // namespace
}  // namespace batch
