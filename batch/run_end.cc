#include "batch/run_end.h"

#include "batch/archive_step.h"
#include "batch/break_handlers.h"
#include "batch/host_options.h"
#include "batch/job_log.h"
#include "batch/jobs_loop.h"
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


unsigned CountOf(PassOver reason) { return Counts.by_reason[static_cast<unsigned>(reason)]; }

std::string HostPathOf(const Text255& dos_name) {
  std::string host;
  if (support::Machine().HostPath(dos_name.str(), &host) != machine::kOk || host.empty()) host = dos_name.str();
  return host;
}


}  // namespace

std::string PassOverText(PassOver reason, unsigned n) {
  switch (reason) {
    case PassOver::kReadOnly: return "read-only";
    case PassOver::kHidden: return "hidden";
    case PassOver::kSystem: return "system";
    case PassOver::kFolder: return n == 1 ? "folder" : "folders";
    case PassOver::kHeld: return "held by another run";
    case PassOver::kCannotOpen: return "cannot be opened";
    case PassOver::kNameDosCannotShow: return n == 1 ? "name DOS cannot show" : "names DOS cannot show";
    case PassOver::kTooLong: return "name or command line too long for DOS";
    case PassOver::kCount: break;
  }
  return "?";
}

void WriteStandardError(const std::string& line) {
  if (line.empty()) return;
  machine::Word done = 0;
  support::Machine().Write(kStandardErrorHandle, line.data(), static_cast<machine::Word>(line.size()), &done);
}

void CountPassOver(PassOver reason, const std::string& host_path, bool tell) {
  ++Counts.passed_over;
  ++Counts.by_reason[static_cast<unsigned>(reason)];
  if (!tell && !Verbose) return;
  WriteStandardError(std::string(CurrentTool().program) + ": " + machine::ShownText(host_path) +
                       ": passed over: " + PassOverText(reason, 1) + "\n");
}

void PassOverArchive(const Text255& dos_name, PassOver reason) { CountPassOver(reason, HostPathOf(dos_name)); }

std::string NothingProcessedHint() {
  unsigned attributes = CountOf(PassOver::kReadOnly) + CountOf(PassOver::kHidden) + CountOf(PassOver::kSystem);
  unsigned archives = Counts.found - CountOf(PassOver::kFolder);
  if (!Counts.searched || archives == 0 || Counts.processed > 0 || attributes != archives) return {};
  return std::string(CurrentTool().program) + ": none of the " + std::to_string(archives) +
         " archives found was processed: each is read-only, hidden or system (as on a copy from a CD); "
         "clear those attributes or work on a writable copy\n";
}

machine::Byte FinishedCode() {
  if (StoppedOnError) return kExitError;
  // "No ARC files to process..." where the pattern could not be meant as
  // typed, or names a place that is not there, is a run that failed.
  if (Counts.searched && Counts.found == 0 && (Counts.folder_missing || Counts.pattern_hinted)) return kExitError;
  if (Counts.logged > 0 || Counts.to_stderr > 0 || Counts.refused > 0) return kExitLogged;
  for (unsigned r = 0; r < kPassOverReasons; ++r) {
    if (!UserSetReason(static_cast<PassOver>(r)) && Counts.by_reason[r] > 0) return kExitLogged;
  }
  // Archives found and none processed: a run that did none of its work.
  if (Counts.found > CountOf(PassOver::kFolder) && Counts.processed == 0) return kExitLogged;
  return kExitFinished;
}

bool BreakSeen() { return StopRequested != 0 || support::BreakPending.load() != 0; }

std::string SummaryLine() {
  std::string reasons;
  for (unsigned r = 0; r < kPassOverReasons; ++r) {
    if (Counts.by_reason[r] == 0) continue;
    reasons += (reasons.empty() ? " (" : ", ") + std::to_string(Counts.by_reason[r]) + " " +
               PassOverText(static_cast<PassOver>(r), Counts.by_reason[r]);
  }
  if (!reasons.empty()) reasons += ")";
  return std::string(CurrentTool().program) + ": " + std::to_string(Counts.found) + " found, " +
         std::to_string(Counts.processed) + " processed, " + std::to_string(Counts.logged) + " logged, " +
         std::to_string(Counts.passed_over) + " passed over" + reasons +
         (Counts.refused > 0 ? ", " + std::to_string(Counts.refused) + " refused by the packer" : "") +
         // An entry the log refused is in no log: counted there, a reader
         // would look for it in vain.
         (Counts.to_stderr > 0 ? ", " + std::to_string(Counts.to_stderr) + " sent to standard error" : "") + "\n";
}

std::string ShownHostPath(const Text255& dos_name) { return machine::ShownText(HostPathOf(dos_name)); }

void TellOnStandardError(const Text255& dos_name, std::string_view reason) {
  WriteStandardError(std::string(CurrentTool().program) + ": " + ShownHostPath(dos_name) + ": " +
                       machine::ShownText(reason) + "\n");
}

void LogForReason(const Text255& name, std::string_view reason) {
  // Before the entry: "Logging error..." is where a break may end the run.
  TellOnStandardError(name, reason);
  LogFailedArchive(name);
}

void BeginExitCleanup() {
  AwaitArchiversInFlight();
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
    if (support::ExitCode != kExitStopped) WriteStandardError(NothingProcessedHint());
    WriteStandardError(SummaryLine());
  }
  RestorePreviousExit();
}

void ResetRunState() {
  Counts = RunCounts();
  StoppedOnError = false;
  StopRequested = 0;
  ForgetArchivesInFlight();
  JobLogCreated = false;
  JobLog = support::TextFile();
  ForgetWorklist();
}

}  // namespace batch
