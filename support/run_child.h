// Running one child program with the program's spare memory handed back to
// DOS while it runs.
#ifndef ARCSWEEP_SUPPORT_RUN_CHILD_H_
#define ARCSWEEP_SUPPORT_RUN_CHILD_H_

#include <cstdint>

#include "machine/types.h"
#include "support/text255.h"

namespace support {

/// Called at the stages of a run: 0 block cut and command built, 1 (empty
/// command only) kilobytes left for the child less 3.75, 2 after the child,
/// 3 memory restored.
using ChildProgress = void (*)(machine::Byte event, machine::Word value);

/// Runs command: the program before its first blank with the rest as its
/// tail, or through COMSPEC with "/C " + command when via_interpreter (an
/// empty command always starts the interpreter). Result: 0 the child ran
/// (ChildExitWord tells how it ended); a positive DOS error of the start;
/// -1 no room to hold the free list; -2 DOS refused to shrink the block;
/// -3 DOS refused to grow it back (the heap must not be used any more);
/// -4 less than 20000 bytes (and more than none) could be released.
/// After 0 or a DOS error the heap, its free list and the INT 23h and INT
/// 24h vectors are exactly as before. Main line only; not reentrant.
std::int16_t RunChild(const Text255& command, bool via_interpreter, ChildProgress progress = nullptr);

}  // namespace support

#endif  // ARCSWEEP_SUPPORT_RUN_CHILD_H_
