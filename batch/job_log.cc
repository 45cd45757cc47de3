#include "batch/job_log.h"

#include <string>

#include "batch/host_hints.h"
#include "batch/run_end.h"
#include "batch/shell.h"
#include "batch/tool_profile.h"
#include "support/runtime.h"

namespace batch {

support::TextFile JobLog;
bool JobLogCreated = false;

namespace {
constexpr machine::Word kStandardError = 2;

Text255 LogFileName() { return RootOfDefaultDrive + CurrentTool().log_name; }
}  // namespace

Text255 DosErrorText(std::int16_t code) {
  switch (code) {
    case machine::kPathNotFound:
      return "Path not found...";
    case machine::kTooManyOpenFiles:
      return "Too many open files...";
    case machine::kAccessDenied:
      return "File access denied...";
    default:
      return Text255("DOS error - ") + std::to_string(code);
  }
}

void ReportDosError(std::int16_t code) {
  ShowMessage(DosErrorText(code));
  support::HaltProgram(kExitError);
}

void ReportPendingIoError() {
  machine::Word code = support::PendingIoError();
  if (code != 0) ReportDosError(static_cast<std::int16_t>(code));
}

void ReportPendingIoErrorAt(const Text255& name) {
  machine::Word code = support::PendingIoError();
  if (code == 0) return;
  HintAtHeldName(code, name);
  ReportDosError(static_cast<std::int16_t>(code));
}

void LogFailedArchive(const Text255& name) {
  Text255 kept = name;
  // A code left pending by an untested step would lose the entry.
  support::PendingIoError();
  support::OpenTextForAppend(JobLog);
  support::WriteText(JobLog, "ERROR IN FILE - ");
  support::WriteText(JobLog, kept);
  support::WriteTextLine(JobLog);
  support::CloseTextFile(JobLog);
  // The screen shows the message even when the entry was lost.
  machine::Word lost = support::PendingIoError();
  // The screen is left as it is; standard error tells that the entry
  // is nowhere but there.
  if (lost == 0) {
    ++Counts.logged;
  } else {
    ++Counts.to_stderr;
    std::string line = std::string(CurrentTool().program) + ": " + LogFileName().str() + ": " +
                       DosErrorText(static_cast<std::int16_t>(lost)).str() + "; not logged: ERROR IN FILE - " +
                       kept.str() + "\n";
    machine::Word done = 0;
    support::Machine().Write(kStandardError, line.data(), static_cast<machine::Word>(line.size()), &done);
  }
  ShowMessage("Logging error...");
  support::SetIoError(lost);
}

void OpenJobLog() {
  // A code left pending by an earlier untested step is not the log's failure.
  support::PendingIoError();
  support::BindFile(JobLog, LogFileName());
  support::OpenTextForReading(JobLog);
  if (support::PendingIoError() != 0) {
    support::CreateTextFile(JobLog);
    JobLogCreated = !support::IoErrorPending();
  }
  ReportPendingIoErrorAt(LogFileName());
  support::CloseTextFile(JobLog);
  // A log another run holds (it made it and is still running) would take
  // none of this run's entries: the run ends before its first archive. A log
  // that cannot be written for another reason (read-only) does not stop it.
  if (!JobLogCreated) {
    support::PendingIoError();
    support::RecordFile probe;
    support::BindFile(probe, LogFileName());
    support::OpenRecordFile(probe, 1);
    machine::Word code = support::PendingIoError();
    if (code == 0) {
      support::CloseRecordFile(probe);
      support::PendingIoError();
    }
    if (code == machine::kSharingViolation) {
      HintAtHeldName(code, LogFileName());
      ReportDosError(static_cast<std::int16_t>(code));
    }
  }
}

namespace {

// The log's size as the directory search gives it: no open, so that a
// read-only log with entries still gets its pointer. False when the log is
// not there (or not to be seen).
bool LogSize(machine::DWord* size) {
  support::SearchRecord rec;
  support::FindFirstMatch(LogFileName(), 0, rec);
  if (support::LastDosError != 0) return false;
  *size = rec.size;
  return true;
}

void DeleteLog() {
  support::RecordFile log;
  support::BindFile(log, LogFileName());
  support::DeleteFile(log);
  ReportLeftBehind(LogFileName(), support::PendingIoError());
}

}  // namespace

void ReportJobLog() {
  // A code left pending by an earlier step (a reopen that failed after a
  // packer removed the archive) is not the log's failure.
  support::PendingIoError();
  JobLogCreated = false;
  machine::DWord size = 0;
  if (!LogSize(&size)) return;
  if (size == 0) {
    DeleteLog();
  } else {
    ShowMessage(CurrentTool().log_pointer);
  }
}

void DeleteEmptyJobLog() {
  if (!JobLogCreated) return;
  JobLogCreated = false;
  if (JobLog.mode != support::FileMode::kClosed) support::CloseTextFile(JobLog);
  support::PendingIoError();
  machine::DWord size = 0;
  if (LogSize(&size) && size == 0) DeleteLog();
}

}  // namespace batch
