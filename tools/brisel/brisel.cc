// BRISEL: removes the named members from every ARC archive that matches a
// pattern, keeping each archive's date, time and attributes.
#include <string>
#include <string_view>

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

/// " " followed by one blank and each accepted member name.
Text255 MemberList;

// Member patterns that would empty an archive.
constexpr std::string_view kRefused[] = {"*.*", "????????.???", "*.???", "????????.*"};

void ExitCleanup() {
  BeginExitCleanup();
  PutBackOwedArchive();
  DeleteEmptyJobLog();
  DeleteWorklist();
  support::ChangeDir(StartDirectory);
  EndExitCleanup();
}

void BuildMemberList() {
  MemberList = " ";
  machine::Word n = support::ArgCount();
  if (n < 2) return;
  for (machine::Word i = 2; i <= n; ++i) {
    Text255 arg = support::ArgText(i);
    bool refused = false;
    for (std::string_view text : kRefused) refused = refused || arg == text;
    if (refused) {
      ShowMessage("WARNING do not use *.* etc...");
      support::HaltProgram(kExitRefused);
    }
    MemberList = MemberList + " " + arg;
  }
}

void InitJob() {
  PrepareConsole();
  RequireDos3();
  BuildMemberList();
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
const JobsStep kRemoveStep = {
    .record_size = 128,
    .log_long_name = true,
    .via_interpreter = false,
    .restores = true,
    .command =
        [](const ArchiveInFlight& a) { return PackerPath.str() + " -d " + a.ArchiveName.str() + " " + MemberList.str(); },
    .too_long = [](ArchiveInFlight& a) { LogForReason(a.ArchiveName, kCommandTooLong); },
    .ended =
        [](ArchiveInFlight& a) {
          ++Counts.processed;
          if (a.DosResult != 0) LogFailedArchive(a.ArchiveName);
        },
};

void RemoveMembers() {
  if (!OpenListForReading(ArcWorklist)) return;
  if (Jobs != 1) {
    RunArchiversAtOnce(ArcWorklist, kRemoveStep);
    support::CloseTextFile(ArcWorklist);
    return;
  }
  while (MoreToRead(ArcWorklist)) {
    if (!ReadListLine(ArcWorklist, &ArchiveName)) break;
    if (!PrepareArchive(128, /*log_long_name=*/true)) continue;
    std::string command = PackerPath.str() + " -d " + ArchiveName.str() + " " + MemberList.str();
    if (!CommandFits(command, false)) {
      // A cut line would hand the archiver a cut member pattern.
      LogForReason(ArchiveName, kCommandTooLong);
      continue;
    }
    RunArchiver(command, false);
    ++Counts.processed;
    if (DosResult != 0) LogFailedArchive(ArchiveName);
    RestoreArchive(128);
  }
  support::CloseTextFile(ArcWorklist);
}

void RunJob() {
  if (!(MemberList == " ") && support::ArgCount() > 1) {
    LocateArchivers();
  } else {
    ShowUsage();
  }
  if (!FinishWorklist()) return;
  OpenJobLog();
  RemoveMembers();
  ReportJobLog();
}

}  // namespace

namespace tools {
void BriselProgram(machine::Dos& dos) {
  MemberList = Text255();
  RunTool(dos, Tool::kBrisel, &InitJob, &RunJob);
}
}  // namespace tools
