// Running child programs, one at a time or several at once, with the
// program's spare memory handed back to DOS while they run.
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
  kOutOfTurn = -5,          ///< a call of the children below out of its order; nothing was done
};

/// The start result that carries DOS error error.
constexpr ChildStart StartError(machine::DosError error) { return static_cast<ChildStart>(error); }

/// Runs command: the program before its first blank with the rest as its
/// tail, or through COMSPEC with "/C " + command when via_interpreter (an
/// empty command always starts the interpreter). After kChildRan or a DOS
/// error the heap, its free list and the INT 23h and INT 24h vectors are
/// exactly as before. Main line only; not reentrant.
ChildStart RunChild(const Text255& command, bool via_interpreter, ChildProgress progress = nullptr);

/// Several children at once. The memory RunChild gives back around one
/// child is given back once, by BeginChildren, before the first start, and
/// taken again by EndChildren after the last child has ended:
///
///   BeginChildren();                    // kChildRan, or as RunChild's -1, -2, -4
///   StartChild(command, false, capture, &child);   // as often as children may run
///   WaitChild(&child, &exit_word);      // once for every child started
///   EndChildren();                      // kChildRan, or kGrowRefused as RunChild
///
/// Between BeginChildren and EndChildren the heap must not be used (its free
/// list waits in the holding place). A call out of this order, EndChildren
/// while a child still runs included, gives kOutOfTurn and does nothing.
/// After EndChildren's kChildRan the heap, its free list and the INT 23h and
/// INT 24h vectors are exactly as before BeginChildren. Main line only.
///
/// progress gets kCommandBuilt (and kInterpreterRoom for an empty command)
/// at each StartChild, kChildEnded at each WaitChild that reports a child,
/// kMemoryRestored at EndChildren.
ChildStart BeginChildren(ChildProgress progress = nullptr);
/// Starts command as RunChild would (the same program and tail, the start's
/// INT 23h and INT 24h vectors during the start) without waiting for it;
/// capture as Spawn takes it (machine::SpawnCapture). kChildRan with *child
/// its machine number, or the DOS error of the start.
ChildStart StartChild(const Text255& command, bool via_interpreter, machine::Word capture, machine::Word* child);
/// Waits for the next child to end: kChildRan with its number and exit word
/// (as ChildExitWord), or the DOS error of the wait (kNoMoreFiles when none
/// runs, *child 0), or that of a start that failed after StartChild had
/// returned (*child its number; it runs no more).
ChildStart WaitChild(machine::Word* child, machine::Word* exit_word);
/// Takes the memory back after the last child has ended.
ChildStart EndChildren();

}  // namespace support

#endif  // ARCSWEEP_SUPPORT_RUN_CHILD_H_
