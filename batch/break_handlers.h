// The two break handlers that stop the per-archive loops before the next archive.
#ifndef ARCSWEEP_BATCH_BREAK_HANDLERS_H_
#define ARCSWEEP_BATCH_BREAK_HANDLERS_H_

#include <cstdint>

namespace batch {

/// 1 once Ctrl-Break or Ctrl-C was seen; set from interrupt (signal) context.
extern volatile std::uint8_t StopRequested;

/// Hooks the INT 1Bh handler into registry slot 15 and the INT 23h handler
/// into slot 16; each sets StopRequested and chains to the vector its slot saved.
void HookBreakHandlers();

}  // namespace batch

#endif  // ARCSWEEP_BATCH_BREAK_HANDLERS_H_
