#include "batch/run_end.h"

#include "batch/archive_step.h"
#include "batch/break_handlers.h"
#include "batch/job_log.h"
#include "batch/shell.h"
#include "batch/tool_profile.h"
#include "batch/worklist.h"
#include "machine/shown_text.h"
#include "support/console.h"
#include "support/runtime.h"

namespace batch {

RunCounts Counts;
bool StoppedOnError = false;

namespace {
constexpr machine::Word kStandardError = 2;
}  // namespace

machine::Byte FinishedCode() {
  if (StoppedOnError) return kExitError;
  return Counts.logged > 0 || Counts.to_stderr > 0 ? kExitLogged : kExitFinished;
}

bool BreakSeen() { return StopRequested != 0 || support::BreakPending.load() != 0; }

std::string SummaryLine() {
  return std::string(CurrentTool().program) + ": " + std::to_string(Counts.found) + " found, " +
         std::to_string(Counts.processed) + " processed, " + std::to_string(Counts.logged) + " logged, " +
         std::to_string(Counts.passed_over) + " passed over" +
         // An entry the log refused is in no log: counted there, a reader
         // would look for it in vain.
         (Counts.to_stderr > 0 ? ", " + std::to_string(Counts.to_stderr) + " sent to standard error" : "") + "\n";
}

std::string ShownHostPath(const Text255& dos_name) {
  std::string host;
  if (support::Machine().HostPath(dos_name.str(), &host) != machine::kOk || host.empty()) host = dos_name.str();
  return machine::ShownText(host);
}

void TellOnStandardError(const Text255& dos_name, std::string_view reason) {
  std::string line = std::string(CurrentTool().program) + ": " + ShownHostPath(dos_name) + ": " +
                     machine::ShownText(reason) + "\n";
  machine::Word done = 0;
  support::Machine().Write(kStandardError, line.data(), static_cast<machine::Word>(line.size()), &done);
}

void LogForReason(const Text255& name, std::string_view reason) {
  // Before the entry: "Logging error..." is where a break may end the run.
  TellOnStandardError(name, reason);
  LogFailedArchive(name);
}

void BeginExitCleanup() {
  if (BreakSeen()) support::ExitCode = kExitStopped;
  CountUnlistedMatches();
  support::BreakCheckEnabled = 0;
  support::BreakPending = 0;
}

void ReportLeftBehind(const Text255& name, machine::Word code) {
  if (code == 0 || code == machine::kFileNotFound) return;
  ShowMessage(Text255("Not removed: ") + name + " - " + DosErrorText(static_cast<std::int16_t>(code)));
}

void EndExitCleanup() {
  if (BreakSeen()) support::ExitCode = kExitStopped;
  if (Counts.searched && support::ExitCode != kExitRefused) {
    // Standard error, beside the screen: the DOS screen stays as it is.
    std::string line = SummaryLine();
    machine::Word done = 0;
    support::Machine().Write(kStandardError, line.data(), static_cast<machine::Word>(line.size()), &done);
  }
  RestorePreviousExit();
}

void ResetRunState() {
  Counts = RunCounts();
  StoppedOnError = false;
  StopRequested = 0;
  ArchiveStateOwed = false;
  JobLogCreated = false;
  JobLog = support::TextFile();
  ArchiveFile = support::RecordFile();
  ForgetWorklist();
}

}  // namespace batch
