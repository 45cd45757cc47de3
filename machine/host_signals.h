// The host signals that play the Ctrl-Break key: SIGINT, SIGTERM and SIGHUP
// raise INT 1Bh on the machine that installed them (HostDos::InstallBreakSignals).
#ifndef ARCSWEEP_MACHINE_HOST_SIGNALS_H_
#define ARCSWEEP_MACHINE_HOST_SIGNALS_H_

#include <sys/types.h>

#include "machine/dos.h"

namespace machine {

/// The spawned children a break reaches. A start claims a slot first, fills
/// it with the child's pid while every signal is blocked, so that no break
/// falls between the two, and frees it before the child is reaped, so that a
/// break never reaches a pid the host has given to another process.
/// ClaimBreakSlot gives -1 when all slots are taken.
int ClaimBreakSlot();
void SetBreakSlot(int slot, pid_t pid);
void FreeBreakSlot(int slot);

/// How many breaks have been passed on to the spawned children, and the
/// signal of the last. A start made away from the main line, where the
/// signals cannot be held off, fills its slot and then compares the count
/// with the one before it started: a break that came in between may have
/// missed the slot, and the starter passes it on itself.
unsigned BreaksPassedOn();
int LastBreakSignal();

/// When machine receives the break signals, puts back the handlers that were
/// there before; otherwise does nothing. Called when a machine goes away.
void ReleaseBreakSignals(const Dos* machine);

/// Blocks the break signals in this thread, so that a break that comes
/// before a program's own handlers are in place waits for them instead of
/// ending the process by the signal's default action.
void HoldBreakSignals();

/// True when a break signal is pending while held.
bool BreakSignalWaiting();

/// Unblocks the break signals, also those the parent left blocked across
/// the exec, so that one pending reaches the handlers now in place.
void LetBreakSignalsIn();

/// Ends the process by SIGINT with its default action, as a Ctrl-C ends a
/// program, so that the parent sees a break; returns only when SIGINT could
/// not end it.
void EndBySigint();

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_HOST_SIGNALS_H_
