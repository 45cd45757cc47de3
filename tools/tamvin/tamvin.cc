// TAMVIN: tests every ARC archive that matches a pattern with the unpacking
// archiver's /T option and logs the archives that fail.
#include <string>

#include "batch/archive_step.h"
#include "batch/archivers.h"
#include "batch/break_handlers.h"
#include "batch/host_options.h"
#include "batch/job_log.h"
#include "batch/jobs_loop.h"
#include "batch/run_end.h"
#include "batch/shell.h"
#include "batch/worklist.h"
#include "support/files.h"
#include "support/runtime.h"
#include "tools/programs.h"

namespace {

using namespace batch;

void ExitCleanup() {
  BeginExitCleanup();
  DeleteEmptyJobLog();
  DeleteWorklist();
  support::ChangeDir(RootOfDefaultDrive);
  support::ChangeDir(StartDirectory);
  EndExitCleanup();
}

void InitJob() {
  PrepareConsole();
  RequireDos3();
  JoinExitCleanup(&ExitCleanup);
  HookBreakHandlers();
  RecordStartPoint();
  ArchivesFound = 0;
  StopRequested = 0;
  EnterPatternDirectory();
  StopAtUnenterableDirectory();
  StartWorklist();
}

// Several archivers at once: the same steps as the loop below, archive by archive.
const JobsStep kTestStep = {
    .record_size = 1,
    .log_long_name = true,
    .via_interpreter = false,
    .restores = false,
    .command = [](const ArchiveInFlight& a) { return UnpackerPath.str() + " /T " + a.ArchiveName.str(); },
    .too_long = [](ArchiveInFlight& a) { LogForReason(a.ArchiveName, kCommandTooLong); },
    .ended =
        [](ArchiveInFlight& a) {
          ++Counts.processed;
          if (a.DosResult != 0) LogFailedArchive(a.ArchiveName);
        },
};

void TestArchives() {
  if (!OpenListForReading(ArcWorklist)) return;
  if (Jobs != 1) {
    RunArchiversAtOnce(ArcWorklist, kTestStep);
    support::CloseTextFile(ArcWorklist);
    return;
  }
  while (MoreToRead(ArcWorklist)) {
    if (!ReadListLine(ArcWorklist, &ArchiveName)) break;
    if (!PrepareArchive(1, /*log_long_name=*/true)) continue;
    std::string command = UnpackerPath.str() + " /T " + ArchiveName.str();
    if (!CommandFits(command, false)) {
      LogForReason(ArchiveName, kCommandTooLong);
      continue;
    }
    RunArchiver(command, false);
    ++Counts.processed;
    if (DosResult != 0) LogFailedArchive(ArchiveName);
    ReleaseArchive();
  }
  support::CloseTextFile(ArcWorklist);
}

void RunJob() {
  if (support::ArgCount() != 0) {
    LocateArchivers();
  } else {
    ShowUsage();
  }
  if (!FinishWorklist()) return;
  OpenJobLog();
  TestArchives();
  ReportJobLog();
}

}  // namespace

namespace tools {
void TamvinProgram(machine::Dos& dos) { RunTool(dos, Tool::kTamvin, &InitJob, &RunJob); }
}  // namespace tools
