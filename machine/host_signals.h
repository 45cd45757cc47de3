// The host signals that play the Ctrl-Break key: SIGINT, SIGTERM and SIGHUP
// raise INT 1Bh on the machine that installed them (HostDos::InstallBreakSignals).
#ifndef ARCSWEEP_MACHINE_HOST_SIGNALS_H_
#define ARCSWEEP_MACHINE_HOST_SIGNALS_H_

#include "machine/dos.h"

namespace machine {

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
