// Finding program files: in the program's own directory and along PATH,
// never in the current directory.
#ifndef ARCSWEEP_SUPPORT_PROGRAM_SEARCH_H_
#define ARCSWEEP_SUPPORT_PROGRAM_SEARCH_H_

#include "support/text255.h"

namespace support {

/// True when DOS would let name be opened for reading and writing: it is
/// there, no directory, and its read-only attribute is clear. It asks the
/// attributes and opens nothing, so it takes no hold, meets none another
/// program has (a candidate another run holds open is still there), and
/// leaves nothing pending, also when a code was pending before.
bool FileIsPresent(const Text255& name);

/// Looks for the bare name in the program's own directory (DOS 3.0 and
/// later), then along PATH; never in the current directory, which for the
/// tools is the collection they work on, where an old copy of a program of
/// that name may lie. A candidate counts only when FileIsPresent and the
/// host can start it as a program (the machine's CheckProgram), and when
/// its full name fits the 63 characters a start takes. On success
/// full_name is the name under which it was found; otherwise it is name
/// unchanged.
bool LocateOnPath(const Text255& name, Text255* full_name);

/// The directory of the program's own file as the environment names it
/// (DOS 3.0 and later), whatever its length; "" when it names none.
Text255 OwnDirectory();

}  // namespace support

#endif  // ARCSWEEP_SUPPORT_PROGRAM_SEARCH_H_
