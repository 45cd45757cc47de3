// TAMVIN: tests every ARC archive that matches a pattern with the unpacking
// archiver's /T option and logs the archives that fail.
#include <string>

#include "batch/archive_step.h"
#include "batch/archivers.h"
#include "batch/break_handlers.h"
#include "batch/job_log.h"
#include "batch/shell.h"
#include "batch/worklist.h"
#include "machine/host_main.h"
#include "support/files.h"
#include "support/runtime.h"

namespace {

using namespace batch;

void ExitCleanup() {
  DeleteWorklist();
  support::ChangeDir(RootOfDefaultDrive);
  support::ChangeDir(StartDirectory);
  RestorePreviousExit();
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
  // The search decides whether the pattern's directory exists; what must not
  // go unnoticed is a worklist that could not be created.
  support::PendingIoError();
  StartWorklist();
}

void TestArchives() {
  if (!OpenListForReading(ArcWorklist)) return;
  while (!support::TextFileEnd(ArcWorklist) && StopRequested == 0) {
    if (!ReadListLine(ArcWorklist, &ArchiveName)) break;
    if (!PrepareArchive(1, /*log_long_name=*/true)) continue;
    std::string command = UnpackerPath.str() + " /T " + ArchiveName.str();
    if (!CommandFits(command, false)) {
      LogFailedArchive(ArchiveName);
      continue;
    }
    RunArchiver(command, false);
    if (DosResult != 0) LogFailedArchive(ArchiveName);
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

void ProgramMain(machine::Dos& dos) { RunTool(dos, Tool::kTamvin, &InitJob, &RunJob); }

}  // namespace

int main(int argc, char** argv) { return machine::RunDosProgram(argc, argv, &ProgramMain); }
