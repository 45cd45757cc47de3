// QUODRIX: gives every ARC archive that matches a pattern the same comment,
// through the command interpreter with the archiver's input taken from
// "\comment.$$$", keeping each archive's date, time and attributes.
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

support::TextFile CommentFile;
bool CommentCreated = false;

void ExitCleanup() {
  BeginExitCleanup();
  PutBackOwedArchive();
  if (CommentFile.mode != support::FileMode::kClosed) support::CloseTextFile(CommentFile);
  support::PendingIoError();
  support::BindFile(CommentFile, "\\comment.$$$");
  // A symlink at the name is another program's entry: it stays.
  if (!LinkStandsAt("\\comment.$$$")) support::DeleteFile(CommentFile);
  machine::Word code = support::PendingIoError();
  if (CommentCreated) ReportLeftBehind("\\COMMENT.$$$", code);
  DeleteWorklist();
  support::ChangeDir(StartDirectory);
  EndExitCleanup();
}

void WriteCommentFile() {
  support::BindWorkFile(CommentFile, "\\comment.$$$");
  support::CreateTextFile(CommentFile);
  CommentCreated = !support::IoErrorPending();
  machine::Word n = support::ArgCount();
  if (n >= 2) {
    for (machine::Word i = 2; i <= n; ++i) {
      if (i == n) {
        support::WriteTextLine(CommentFile, support::ArgText(i));
      } else {
        support::WriteText(CommentFile, support::ArgText(i));
        support::WriteText(CommentFile, " ");
      }
    }
  } else {
    support::WriteTextLine(CommentFile, " ");
  }
  support::WriteTextLine(CommentFile, "");
  support::CloseTextFile(CommentFile);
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
  WriteCommentFile();
  // Without the comment file every archiver would find no input and the run
  // would end as if every archive had its comment.
  ReportPendingIoErrorAt("\\COMMENT.$$$");
  StartWorklist();
}

// Several archivers at once: the same steps as the loop below, archive by archive.
const JobsStep kCommentStep = {
    .record_size = 1,
    .log_long_name = false,
    .via_interpreter = true,
    .restores = true,
    .command = [](const ArchiveInFlight& a) { return PackerPath.str() + " -x " + a.ArchiveName.str() + " < \\comment.$$$"; },
    .too_long = [](ArchiveInFlight& a) { PassOverArchive(a.ArchiveName, PassOver::kTooLong); },
    .ended =
        [](ArchiveInFlight& a) {
          ++Counts.processed;
          if (a.DosResult != 0) ++Counts.refused;
        },
};

void CommentArchives() {
  if (!OpenListForReading(ArcWorklist)) return;
  if (Jobs != 1) {
    RunArchiversAtOnce(ArcWorklist, kCommentStep);
    support::CloseTextFile(ArcWorklist);
    return;
  }
  while (MoreToRead(ArcWorklist)) {
    if (!ReadListLine(ArcWorklist, &ArchiveName)) break;
    if (!PrepareArchive(1, /*log_long_name=*/false)) continue;
    std::string command = PackerPath.str() + " -x " + ArchiveName.str() + " < \\comment.$$$";
    // A cut line would lose the redirection or name another file: leave the archive alone.
    if (!CommandFits(command, true)) {
      PassOverArchive(ArchiveName, PassOver::kTooLong);
      continue;
    }
    RunArchiver(command, true);
    ++Counts.processed;
    // Nothing is logged for it, as ever; but a run whose packer refused an
    // archive has not done all its work, and its exit status says so.
    if (DosResult != 0) ++Counts.refused;
    RestoreArchive(1);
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
  CommentArchives();
}

}  // namespace

namespace tools {
void QuodrixProgram(machine::Dos& dos) {
  CommentFile = support::TextFile();
  CommentCreated = false;
  RunTool(dos, Tool::kQuodrix, &InitJob, &RunJob);
}
}  // namespace tools
