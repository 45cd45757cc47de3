// How a run ends: its exit code, in the scheme of the common archivers, and
// the summary line it leaves on standard error.
#ifndef ARCSWEEP_BATCH_RUN_END_H_
#define ARCSWEEP_BATCH_RUN_END_H_

#include <string>
#include <string_view>

#include "machine/types.h"
#include "support/text255.h"

namespace batch {

using support::Text255;

/// The host exit status of a run.
enum ExitCode : machine::Byte {
  kExitFinished = 0,  ///< finished, nothing logged
  kExitLogged = 1,    ///< finished, one or more archives logged
  kExitError = 2,     ///< ended on an error message
  kExitRefused = 7,   ///< refused before anything was touched
  kExitStopped = 255, ///< stopped by a break
};

/// What the run did with the archives of its worklist.
struct RunCounts {
  bool searched = false;     ///< the worklist's search was made
  unsigned found = 0;        ///< lines written to the worklist
  unsigned processed = 0;    ///< archives whose archiver ended with a verdict (not by the run's break)
  unsigned logged = 0;       ///< archives written to the job log
  unsigned passed_over = 0;  ///< read-only, hidden or system, or not to be opened
  unsigned to_stderr = 0;    ///< failed archives the log refused, named on standard error
};
extern RunCounts Counts;

/// Set when the run stops early on an error message of its own (a packer
/// failure, a scratch entry that cannot be deleted).
extern bool StoppedOnError;

/// The code of a run that reached its end: kExitError after StoppedOnError,
/// kExitLogged when it logged an archive (in the log or, when the log
/// refused the entry, on standard error), else kExitFinished.
machine::Byte FinishedCode();

/// True once a break was seen: the stop flag, or a break the console layer
/// recorded and has not yet shown.
bool BreakSeen();

/// The first step of every ExitCleanup: kExitStopped when a break was seen,
/// and no "^C" from now on (a break during the cleanup only sets the stop
/// flag), so that the cleanup's own messages cannot end it half done.
void BeginExitCleanup();

/// Shows that name (a work file, an empty log) could not be removed, unless
/// code says it is not there (kFileNotFound) or is kOk.
void ReportLeftBehind(const Text255& name, machine::Word code);

/// The last steps of every ExitCleanup: kExitStopped when a break was seen
/// (however the run got here), the summary line once the worklist's search
/// was made (not after a refusal), and the previous exit procedure back.
void EndExitCleanup();

/// The summary line: "<tool>: F found, P processed, L logged, S passed over",
/// then ", E sent to standard error" when the log refused E entries.
std::string SummaryLine();

/// The host path of a DOS name for a message of our own, control
/// characters shown as '?'; the DOS name (shown the same way) when the
/// machine cannot give one.
std::string ShownHostPath(const Text255& dos_name);

/// Writes "<tool>: <host path of dos_name>: <reason>" and a line end to
/// standard error, beside the screen.
void TellOnStandardError(const Text255& dos_name, std::string_view reason);

/// Logs an archive for a reason of the tool's own (a name or a command line
/// DOS cannot take whole), telling the reason on standard error first: the
/// log only says that the archive failed.
void LogForReason(const Text255& name, std::string_view reason);

/// Why an archive is logged without being handed to an archiver.
inline constexpr std::string_view kNameTooLong =
    "full name longer than the 79 characters of a DOS file name; logged, not handed to the archiver";
inline constexpr std::string_view kCommandTooLong =
    "archiver command tail longer than the 126 characters DOS passes; logged, not handed to the archiver";

/// Clears the state a run leaves in the framework, so that a program can be
/// run again in the same process (tests).
void ResetRunState();

}  // namespace batch

#endif  // ARCSWEEP_BATCH_RUN_END_H_
