// Running one child program with the program's spare memory handed back to
// DOS while it runs.
#ifndef ARCSWEEP_SUPPORT_RUN_CHILD_H_
#define ARCSWEEP_SUPPORT_RUN_CHILD_H_

#include <cstdint>

#include "machine/types.h"
#include "support/text255.h"

namespace support {

/// The stages a run reports, in this order.
enum class ChildEvent : machine::Byte {
  kCommandBuilt = 0,       ///< the block is cut and the command built
  kInterpreterRoom = 1,    ///< (empty command only) value: kilobytes left for the child less 3.75
  kChildEnded = 2,         ///< after the child (left out for an interpreter that started)
  kMemoryRestored = 3,     ///< the block and the free list are back
};

/// Called at each ChildEvent with its value (0 unless the event names one).
using ChildProgress = void (*)(ChildEvent event, machine::Word value);

/// How the start of a child went: kChildRan, a positive DOS error of the
/// start (see StartError), or one of the negative failures below.
enum ChildStart : std::int16_t {
  kChildRan = 0,            ///< ChildExitWord tells how it ended
  kNoRoomForFreeList = -1,  ///< no room to hold the free list
  kShrinkRefused = -2,      ///< DOS refused to shrink the block
  kGrowRefused = -3,        ///< DOS refused to grow it back (the heap must not be used any more)
  kTooLittleReleased = -4,  ///< less than 20000 bytes (and more than none) could be released
};

/// The start result that carries DOS error error.
constexpr ChildStart StartError(machine::DosError error) { return static_cast<ChildStart>(error); }

/// Runs command: the program before its first blank with the rest as its
/// tail, or through COMSPEC with "/C " + command when via_interpreter (an
/// empty command always starts the interpreter). After kChildRan or a DOS
/// error the heap, its free list and the INT 23h and INT 24h vectors are
/// exactly as before. Main line only; not reentrant.
ChildStart RunChild(const Text255& command, bool via_interpreter, ChildProgress progress = nullptr);

}  // namespace support

#endif  // ARCSWEEP_SUPPORT_RUN_CHILD_H_
