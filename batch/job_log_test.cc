#include "batch/job_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "batch/batch_run_testing.h"
#include "batch/run_end.h"
#include "batch/worklist.h"
#include "machine/fault_dos.h"
#include "support/files.h"
#include "support/run_child.h"
#include "support/runtime.h"

namespace batch {
namespace {

namespace fs = std::filesystem;

// Another program at work beside the run: just before the run opens or
// creates the file it watches (by its DOS name), it puts a symlink to target
// there; it keeps what the run writes to standard error.
class LinkPlanter : public machine::DosWrapper {
 public:
  /// Plants the link at the at-th open or create of watched.
  LinkPlanter(machine::Dos& target, std::string watched, std::string host_name, std::string link_target, int at = 1)
      : DosWrapper(target),
        watched_(std::move(watched)),
        host_(std::move(host_name)),
        to_(std::move(link_target)),
        at_(at) {}
  machine::DosError OpenNoFollow(std::string_view path, machine::Byte mode, machine::Word* handle) override {
    Plant(path);
    return DosWrapper::OpenNoFollow(path, mode, handle);
  }
  machine::DosError CreateNoFollow(std::string_view path, machine::Word attr, machine::Word* handle) override {
    Plant(path);
    return DosWrapper::CreateNoFollow(path, attr, handle);
  }
  machine::DosError Write(machine::Word handle, const void* buffer, machine::Word count, machine::Word* done) override {
    if (handle != 2) return DosWrapper::Write(handle, buffer, count, done);
    errors.append(static_cast<const char*>(buffer), count);
    *done = count;
    return machine::kOk;
  }
  std::string errors;

 private:
  void Plant(std::string_view path) {
    if (path != watched_ || ++seen_ != at_) return;
    std::error_code ec;
    fs::remove(host_, ec);
    fs::create_symlink(to_, host_);
  }
  std::string watched_, host_, to_;
  int at_, seen_ = 0;
};

TEST(DosErrorTextTest, NamedCodesHaveWordsTheRestTheirNumber) {
  const std::pair<std::int16_t, const char*> cases[] = {
      {machine::kPathNotFound, "Path not found..."},
      {machine::kTooManyOpenFiles, "Too many open files..."},
      {machine::kAccessDenied, "File access denied..."},
      {machine::kSymlinkAtName, "File access denied..."},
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

// A symlink put at the log's name after the run's start check, to a file of
// the drive or one outside it, is never written through: the entry goes to
// standard error and the run goes on.
TEST(JobLogTest, ALinkPlantedAtTheLogAfterTheStartIsNotWrittenThrough) {
  for (bool outside : {false, true}) {
    SCOPED_TRACE(outside ? "link out of the drive" : "link inside the drive");
    BatchRun run(Tool::kTamvin);
    const std::string kept = outside ? run.m().DrivePath('D', "KEPT.ARC") : run.m().DrivePath('C', "KEPT.ARC");
    testkit::WriteHostFile(kept, "archive bytes");
    OpenJobLog();  // the start check: no link yet
    LinkPlanter planter(run.m().dos(), "C:\\TAMVIN.LOG", run.m().DrivePath('C', "TAMVIN.LOG"),
                        outside ? kept : "KEPT.ARC");
    support::UseMachine(&planter);
    LogFailedArchive("C:\\WORK\\X.ARC");
    support::UseMachine(&run.m().dos());
    EXPECT_EQ(testkit::ReadHostFile(kept), "archive bytes");
    EXPECT_EQ(planter.errors, "tamvin: C:\\TAMVIN.LOG: a symbolic link stands at this name; nothing is written "
                              "through it; not logged: ERROR IN FILE - C:\\WORK\\X.ARC\n");
    EXPECT_EQ(run.m().ConsoleText(), "\r\nLogging error...\r\n");
  }
}

// A symlink found at the start, also one put there between the check and
// the open, ends the run with its host path and the reason on standard
// error; nothing is written through it.
TEST(JobLogTest, ALinkAtTheStartEndsTheRunNamingIt) {
  struct Case {
    const char* what;
    Tool tool;
    const char* dos_name;
    const char* host_name;
    bool at_check;  // planted before the check, else between the check and the open
    void (*start)();
    int at = 1;     // the open or create of the name that meets the link
  } cases[] = {
      {"log, before the check", Tool::kBrisel, "C:\\BRISEL.LOG", "BRISEL.LOG", true, [] { OpenJobLog(); }},
      {"log, at the create", Tool::kKelmor, "C:\\KELMOR.LOG", "KELMOR.LOG", false, [] { OpenJobLog(); }},
      {"worklist, at the create", Tool::kTamvin, "\\arcstodo.$$$", "ARCSTODO.$$$", false, [] { StartWorklist(); }},
      {"work name, before the check", Tool::kKelmor, "\\deletes.$$$", "DELETES.$$$", true,
       [] { RefuseLinkAt("\\deletes.$$$"); }},
      {"worklist, at its reading", Tool::kBrisel, "\\arcstodo.$$$", "ARCSTODO.$$$", false,
       [] {
         CreateWorklist();
         support::CloseTextFile(ArcWorklist);
         OpenListForReading(ArcWorklist);
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BatchRun run(c.tool);
    ForgetWorklist();
    const std::string kept = run.m().DrivePath('C', "KEPT.ARC");
    testkit::WriteHostFile(kept, "archive bytes");
    const std::string host = run.m().DrivePath('C', c.host_name);
    if (c.at_check) fs::create_symlink("KEPT.ARC", host);
    LinkPlanter planter(run.m().dos(), c.at_check ? "" : c.dos_name, host, "KEPT.ARC", c.at);
    support::UseMachine(&planter);
    EXPECT_EQ(BatchRun::HaltCode(c.start), 2);
    support::UseMachine(&run.m().dos());
    EXPECT_EQ(testkit::ReadHostFile(kept), "archive bytes");
    EXPECT_TRUE(fs::is_symlink(host));
    EXPECT_EQ(planter.errors, std::string(CurrentTool().program) + ": " + host +
                                  ": a symbolic link stands at this name; nothing is written through it\n");
    EXPECT_EQ(run.m().ConsoleText(), "\r\nFile access denied...\r\n");
  }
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
