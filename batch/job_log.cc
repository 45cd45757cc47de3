#include "batch/job_log.h"

#include <string>

#include "batch/shell.h"
#include "batch/tool_profile.h"
#include "support/runtime.h"

namespace batch {

support::TextFile JobLog;

namespace {
Text255 LogFileName() { return RootOfDefaultDrive + CurrentTool().log_name; }
}  // namespace

Text255 DosErrorText(std::int16_t code) {
  switch (code) {
    case 3:
      return "Path not found...";
    case 4:
      return "Too many open files...";
    case 5:
      return "File access denied...";
    default:
      return Text255("DOS error - ") + std::to_string(code);
  }
}

void ReportDosError(std::int16_t code) {
  ShowMessage(DosErrorText(code));
  support::HaltProgram(0);
}

void ReportPendingIoError() {
  machine::Word code = support::PendingIoError();
  if (code != 0) ReportDosError(static_cast<std::int16_t>(code));
}

void LogFailedArchive(const Text255& name) {
  Text255 kept = name;
  ShowMessage("Logging error...");
  support::OpenTextForAppend(JobLog);
  support::WriteText(JobLog, "ERROR IN FILE - ");
  support::WriteText(JobLog, kept);
  support::WriteTextLine(JobLog);
  support::CloseTextFile(JobLog);
}

void OpenJobLog() {
  // A code left pending by an earlier untested step is not the log's failure.
  support::PendingIoError();
  support::BindFile(JobLog, LogFileName());
  support::OpenTextForReading(JobLog);
  if (support::PendingIoError() != 0) support::CreateTextFile(JobLog);
  ReportPendingIoError();
  support::CloseTextFile(JobLog);
}

void ReportJobLog() {
  support::RecordFile log;
  support::BindFile(log, LogFileName());
  support::OpenRecordFile(log, 1);
  if (support::PendingIoError() != 0) return;
  machine::DWord size = support::RecordFileSize(log);
  support::CloseRecordFile(log);
  if (size == 0) {
    support::DeleteFile(log);
  } else {
    ShowMessage(CurrentTool().log_pointer);
  }
}

}  // namespace batch
