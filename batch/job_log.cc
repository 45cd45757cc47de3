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

Text255 LogFileName() { return RootOfDefaultDrive + CurrentTool().log_name; }

// The host path of the entry at name: its directory's host path and the
// name as the machine makes it (a symlink has no host path to resolve to).
std::string HostPathOfEntry(const Text255& name) {
  std::string dos = name.str();
  const std::size_t bs = dos.rfind('\\');
  std::string dir = bs == std::string::npos ? std::string(".") : dos.substr(0, bs + 1);
  std::string host;
  if (support::Machine().HostPath(dir, &host) != machine::kOk) return dos;
  std::string leaf = dos.substr(bs == std::string::npos ? 0 : bs + 1);
  for (char& c : leaf) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return host + (host.ends_with('/') ? "" : "/") + leaf;
}

}  // namespace

Text255 DosErrorText(std::int16_t code) {
  switch (code) {
    case machine::kPathNotFound:
      return "Path not found...";
    case machine::kTooManyOpenFiles:
      return "Too many open files...";
    case machine::kAccessDenied:
    case machine::kSymlinkAtName:  // what DOS says of a name it may not write; standard error says why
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

void StopAtLink(const Text255& name) {
  WriteStandardError(std::string(CurrentTool().program) + ": " + HostPathOfEntry(name) + ": " + kLinkAtNameReason +
                     "\n");
  ReportDosError(machine::kSymlinkAtName);
}

void ReportPendingIoErrorAt(const Text255& name) {
  machine::Word code = support::PendingIoError();
  if (code == 0) return;
  if (code == machine::kSymlinkAtName) StopAtLink(name);
  HintAtHeldName(code, name);
  ReportDosError(static_cast<std::int16_t>(code));
}

bool LinkStandsAt(const Text255& name) {
  const machine::Word pending = support::PendingIoError();
  support::TextFile probe;
  support::BindWorkFile(probe, name);
  support::OpenTextForReading(probe);
  machine::Word code = support::PendingIoError();
  if (code == 0) {
    support::CloseTextFile(probe);
    support::PendingIoError();
  }
  support::SetIoError(pending);
  return code == machine::kSymlinkAtName;
}

void RefuseLinkAt(const Text255& name) {
  if (LinkStandsAt(name)) StopAtLink(name);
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
    // A symlink put at the log's name since the run started is not written through.
    std::string why = lost == machine::kSymlinkAtName ? std::string(kLinkAtNameReason)
                                                      : DosErrorText(static_cast<std::int16_t>(lost)).str();
    std::string line = std::string(CurrentTool().program) + ": " + LogFileName().str() + ": " + why +
                       "; not logged: ERROR IN FILE - " + kept.str() + "\n";
    WriteStandardError(line);
  }
  ShowMessage("Logging error...");
  support::SetIoError(lost);
}

void OpenJobLog() {
  // A code left pending by an earlier untested step is not the log's failure.
  support::PendingIoError();
  support::BindWorkFile(JobLog, LogFileName());
  support::OpenTextForReading(JobLog);
  machine::Word missing = support::PendingIoError();
  if (missing == machine::kSymlinkAtName) StopAtLink(LogFileName());
  if (missing != 0) {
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
    support::BindWorkFile(probe, LogFileName());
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
  if (LinkStandsAt(LogFileName())) return;  // another program's entry, never this run's log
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
