// A file's host identity, as the machine tells it to the programs.
#ifndef ARCSWEEP_MACHINE_HOST_IDENTITY_H_
#define ARCSWEEP_MACHINE_HOST_IDENTITY_H_

#include <sys/stat.h>

#include <string_view>

#include "machine/types.h"

namespace machine {

class HostFiles;

/// The identity that st describes.
HostIdentity IdentityOf(const struct stat& st);

/// The identity of the file or directory that the DOS path resolves to on
/// files (a symlink at the last name followed to its target inside the
/// drive), as the host stands at the call. kFileNotFound when the last name
/// is missing or cannot name a host file, or the resolver's error.
DosError HostIdentityOf(HostFiles& files, std::string_view path, HostIdentity* out);

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_HOST_IDENTITY_H_
