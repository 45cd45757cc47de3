// Critical errors (INT 24h): the machine raises one for a write-protected
// disk or an I/O error before the call fails with kFailOnInt24. The
// archivers answer "fail" without a prompt and remember which it was, so
// that the message of the failed call can name it.
#ifndef ARCSWEEP_ARCHIVERS_DISK_ERROR_H_
#define ARCSWEEP_ARCHIVERS_DISK_ERROR_H_

#include <string>

#include "machine/dos.h"

namespace archivers {

/// Hooks INT 24h of dos.
void WatchForDiskErrors(machine::Dos& dos);
/// Words for the last critical error ("write-protected", "I/O error", ...);
/// "disk error" when none was seen.
std::string LastDiskErrorText();

}  // namespace archivers

#endif  // ARCSWEEP_ARCHIVERS_DISK_ERROR_H_
