/*
 * Translates host errno values into DOS errors and tells which of those are critical.
 */
#include "machine/host_errno.h"

#include <cerrno>

namespace machine {

DosError DosErrorOf(int err, DosError missing) {
  switch (err) {
    case ENOENT:
      // The caller says whether a missing file or a missing path is meant, as ENOENT covers both.
      return missing;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EXDEV:
      return kNotSameDevice;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case EROFS:
      return kWriteProtected;
    case EIO:
      return kIoFailure;
    default:  // EACCES, EPERM, EISDIR, EEXIST, ENOTEMPTY, ETXTBSY and the rest
      return kAccessDenied;
  }
}

bool IsCritical(DosError error) { return error == kWriteProtected || error == kIoFailure; }

// Ask IsCritical first: even an error that is not critical gets kGeneralFailure here.
CriticalError CriticalOf(DosError error) { return error == kWriteProtected ? kWriteProtect : kGeneralFailure; }

}  // namespace machine
