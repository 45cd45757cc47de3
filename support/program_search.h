// Finding program files: in the current directory, the program's own
// directory and along PATH.
#ifndef ARCSWEEP_SUPPORT_PROGRAM_SEARCH_H_
#define ARCSWEEP_SUPPORT_PROGRAM_SEARCH_H_

#include "support/text255.h"

namespace support {

/// True when name opens for reading and writing; leaves nothing pending
/// and no handle open, also when a code was pending before.
/// So a read-only file, a directory or a file the host will not let us
/// write counts as absent.
bool FileIsPresent(const Text255& name);

/// Looks for name as written, then in the program's own directory (DOS 3.0
/// and later), then along PATH. A candidate whose full name is longer than
/// the 63 characters a start takes is passed over. On success full_name is
/// the name under which it was found; otherwise it is name unchanged.
bool LocateOnPath(const Text255& name, Text255* full_name);

/// The directory of the program's own file as the environment names it
/// (DOS 3.0 and later), whatever its length; "" when it names none.
Text255 OwnDirectory();

}  // namespace support

#endif  // ARCSWEEP_SUPPORT_PROGRAM_SEARCH_H_
