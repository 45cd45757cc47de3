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

/// Why an archive of the worklist was passed over, in the order the
/// summary line gives them. The first four are the user's own doing and
/// stay silent; every later one makes the run end with kExitLogged.
enum class PassOver : unsigned {
  kReadOnly,          ///< the read-only attribute
  kHidden,            ///< the hidden attribute
  kSystem,            ///< the system attribute
  kFolder,            ///< a folder whose name matches the pattern
  kHeld,              ///< held by another run
  kCannotOpen,        ///< cannot be opened, or its attributes or stamp cannot be read
  kNameDosCannotShow, ///< a host name DOS cannot show
  kTooLong,           ///< a name or command line DOS cannot take whole (not logged)
  kCount
};
inline constexpr unsigned kPassOverReasons = static_cast<unsigned>(PassOver::kCount);

/// The reason as the summary line and -v give it, for n archives ("read-only", "2 folders").
std::string PassOverText(PassOver reason, unsigned n);

/// True for the reasons the user set (attributes) or that name no archive
/// (a folder): they stay silent and never make the run end with a warning.
constexpr bool UserSetReason(PassOver reason) { return reason <= PassOver::kFolder; }

/// What the run did with the archives of its worklist.
struct RunCounts {
  bool searched = false;     ///< the worklist's search was made
  unsigned found = 0;        ///< lines written to the worklist
  unsigned processed = 0;    ///< archives whose archiver ended with a verdict (not by the run's break)
  unsigned logged = 0;       ///< archives written to the job log
  unsigned passed_over = 0;  ///< every archive passed over, whatever the reason
  unsigned to_stderr = 0;    ///< failed archives the log refused, named on standard error
  unsigned unshowable = 0;   ///< of found and passed_over: matching host names DOS cannot show
  unsigned refused = 0;      ///< QUODRIX: archives its packer did not comment (not logged)
  unsigned by_reason[kPassOverReasons] = {};  ///< passed_over by reason
  bool folder_missing = false;  ///< the pattern's folder (or its drive) does not exist
  bool pattern_hinted = false;  ///< a hint about the pattern went to standard error
};
extern RunCounts Counts;

/// Counts an entry of the worklist passed over for reason; names it on
/// standard error ("tool: host path: passed over: reason") when tell or -v.
void CountPassOver(PassOver reason, const std::string& host_path, bool tell = false);

/// CountPassOver for the archive of a DOS name, named by its host path.
void PassOverArchive(const Text255& dos_name, PassOver reason);

/// The hint for a run that found archives and processed none because each
/// is read-only, hidden or system; "" when that is not the case.
std::string NothingProcessedHint();

/// Set when the run stops early on an error message of its own (a packer
/// failure, a scratch entry that cannot be deleted).
extern bool StoppedOnError;

/// The code of a run that reached its end: kExitError after StoppedOnError,
/// and when nothing matched a pattern whose folder or drive does not exist
/// or that had a hint; kExitLogged when it finished with a warning: it
/// logged an archive (in the log or, when the log refused the entry, on
/// standard error), passed one over for a reason the user did not set, had
/// QUODRIX's packer refuse one, or found archives and processed none;
/// else kExitFinished.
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
/// then the non-zero reasons in their order ("(3 read-only, 1 held by
/// another run)"), ", R refused by the packer" (QUODRIX) and ", E sent to
/// standard error" when the log refused E entries.
std::string SummaryLine();

/// The host path of a DOS name for a message of our own, control
/// characters shown as '?'; the DOS name (shown the same way) when the
/// machine cannot give one.
std::string ShownHostPath(const Text255& dos_name);

/// Writes "<tool>: <host path of dos_name>: <reason>" and a line end to
/// standard error, beside the screen.
void TellOnStandardError(const Text255& dos_name, std::string_view reason);

/// The DOS handle of standard error.
inline constexpr machine::Word kStandardErrorHandle = 2;
/// Writes line (whole lines, "\n" included) to standard error; nothing for "".
void WriteStandardError(const std::string& line);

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
