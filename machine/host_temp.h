// Unnamed files in the host's temporary directory.
#ifndef ARCSWEEP_MACHINE_HOST_TEMP_H_
#define ARCSWEEP_MACHINE_HOST_TEMP_H_

namespace machine {

/// Opens a new file for reading and writing in $TMPDIR (or /tmp) that has
/// no name, so that it is gone when its last descriptor closes, however the
/// program ends. Where the file system cannot make unnamed files, a file
/// named after tag is made and unlinked at once. The descriptor is closed on
/// exec; -1 and errno on failure.
int OpenUnnamedFile(const char* tag);

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_HOST_TEMP_H_
