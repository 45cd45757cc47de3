// Host errors as DOS codes: the one place that says which errno a DOS
// program sees as which error. Translating has no side effect; a service
// that meets a critical code raises INT 24h itself (HostFiles::Report).
#ifndef ARCSWEEP_MACHINE_HOST_ERRNO_H_
#define ARCSWEEP_MACHINE_HOST_ERRNO_H_

#include "machine/types.h"

namespace machine {

/// The DOS error of a host call that failed with err. missing is what
/// ENOENT means at the call (a missing file or a missing directory).
DosError DosErrorOf(int err, DosError missing);

/// True for the codes that stand for a critical error (kWriteProtected, kIoFailure).
bool IsCritical(DosError error);
/// The INT 24h code of a critical one.
CriticalError CriticalOf(DosError error);

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_HOST_ERRNO_H_
