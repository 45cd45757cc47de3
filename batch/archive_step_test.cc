#include "batch/archive_step.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "batch/batch_run_testing.h"
#include "batch/worklist.h"
#include "support/files.h"
#include "support/runtime.h"

namespace batch {
namespace {

namespace fs = std::filesystem;
using machine::Call;

// Found by the fault sweep: what RestoreArchive cannot put back is named
// (so that the user can mend it), unless the archiver removed the archive.
TEST(ArchiveStepTest, RestoreNamesWhatItCannotPutBack) {
  struct Case {
    const char* what;
    Call call;
    machine::Word error;  // a DosError, or a CriticalError when critical
    bool critical;
    bool remove_archive;
    bool named;
  } cases[] = {
      {"all put back", Call::kCount, machine::kOk, false, false, false},
      {"the reopen fails", Call::kOpen, machine::kAccessDenied, false, false, true},
      {"the stamp fails", Call::kSetStamp, machine::kGeneralFailure, true, false, true},
      {"the attributes fail", Call::kSetAttributes, machine::kAccessDenied, false, false, true},
      {"the archiver removed the archive", Call::kCount, machine::kOk, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BatchRun run(Tool::kBrisel);
    run.m().WriteFile('C', "WORK/A.ARC", "x");
    ArchiveName = "C:\\WORK\\A.ARC";
    ASSERT_TRUE(PrepareArchive(128, true));
    EXPECT_TRUE(ArchiveStateOwed);
    if (c.remove_archive) fs::remove(run.m().DrivePath('C', "WORK/A.ARC"));
    if (c.call != Call::kCount) {
      if (c.critical) {
        run.m().dos().FailCritical(c.call, static_cast<machine::CriticalError>(c.error));
      } else {
        run.m().dos().Fail(c.call, static_cast<machine::DosError>(c.error));
      }
    }
    RestoreArchive(128);
    EXPECT_FALSE(ArchiveStateOwed);
    std::string named = "\r\nDate, time and attributes not put back: C:\\WORK\\A.ARC\r\n";
    EXPECT_EQ(run.m().ConsoleText(), c.named ? named : "");
  }
}

// A record reused for the next archive owes nothing of the one before: an
// archive its archiver left untouched is not put back, and one passed over
// must never get the earlier archive's stamp at the exit cleanup.
TEST(ArchiveStepTest, APassedOverArchiveOwesNothingOfTheOneBefore) {
  BatchRun run(Tool::kKelmor);
  run.m().WriteFile('C', "WORK/A.ARC", "x");
  ArchiveName = "C:\\WORK\\A.ARC";
  ASSERT_TRUE(PrepareArchive(128, true));
  ArchiveName = "C:\\WORK\\GONE.ARC";
  EXPECT_FALSE(PrepareArchive(128, true));
  EXPECT_FALSE(ArchiveStateOwed);
}

// Found by the fault sweep: a worklist the cleanup cannot delete is named;
// one that is not there is no news.
TEST(ArchiveStepTest, WorklistThatStaysIsNamed) {
  struct Case {
    const char* what;
    machine::DosError error;  // of the delete; kOk: it goes through
    std::string console;
  } cases[] = {
      {"deleted", machine::kOk, ""},
      {"access denied", machine::kAccessDenied, "\r\nNot removed: \\ARCSTODO.$$$ - File access denied...\r\n"},
      {"not there", machine::kFileNotFound, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BatchRun run(Tool::kTamvin);
    ForgetWorklist();
    CreateWorklist();
    if (c.error != machine::kOk) run.m().dos().Fail(Call::kDelete, c.error);
    DeleteWorklist();
    EXPECT_EQ(run.m().ConsoleText(), c.console);
    ForgetWorklist();
  }
}

}  // namespace
}  // namespace batch
