// Lines on standard error that tell a Linux user what the DOS screen cannot:
// that a run would write in the host's root, which name another run holds,
// why a folder or an archiver that exists cannot be reached. Each is one
// line "tool: host path: reason"; the screen stays as it is.
#ifndef ARCSWEEP_BATCH_HOST_HINTS_H_
#define ARCSWEEP_BATCH_HOST_HINTS_H_

#include <string>

#include "machine/types.h"
#include "support/text255.h"

namespace batch {

using support::Text255;

/// Writes "tool: host_path: reason" on standard error, control characters
/// of the path shown as "?".
void HostHint(const std::string& host_path, const std::string& reason);

/// The host path of a DOS name, as the machine resolves it ("" when it
/// cannot); a missing last name stays as written.
std::string HostPathOf(const Text255& dos_name);

/// Ends the run with kExitRefused before anything is touched when its job
/// log (the start drive's root) or its work files (the pattern drive's
/// root) would go to a write-protected drive: the host's "/" when the
/// working directory lies on no other drive. Says where and what to do.
void RefuseWriteProtectedWorkPlaces();

/// For code 32 (a sharing violation) at dos_name: names the host file and
/// says that another run holds it.
void HintAtHeldName(machine::Word code, const Text255& dos_name);

/// When dir (a directory part the run could not change into) exists but
/// lies deeper than the 64 characters of a DOS current directory: its depth
/// and the limit.
void HintAtTooDeep(const Text255& dir);

/// Names on standard error every host entry of the searched directory whose
/// name matches pattern but that DOS cannot show ("name DOS cannot show,
/// passed over"), and counts each as found and passed over
/// (RunCounts::unshowable). DOS never sees them.
void ReportUnshowableMatches(const Text255& pattern);

/// For each archiver of the running tool that lies in the tool's own
/// directory but whose DOS name is longer than a program start takes: why
/// it was not taken and what to do.
void HintAtUnreachableArchivers();

}  // namespace batch

#endif  // ARCSWEEP_BATCH_HOST_HINTS_H_
