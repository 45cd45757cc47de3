#include "batch/break_handlers.h"

#include "support/runtime.h"
#include "support/vector_registry.h"

namespace batch {

volatile std::uint8_t StopRequested = 0;

namespace {

constexpr machine::Byte kCtrlBreak = 0x1B;
constexpr machine::Byte kCtrlC = 0x23;
constexpr machine::Byte kCtrlBreakSlot = 15;
constexpr machine::Byte kCtrlCSlot = 16;

// Both run asynchronously (from a signal on the host): they only set the
// flag and hand the interrupt on, registers unchanged, to the old handler.
void ChainThrough(machine::Byte slot, machine::Regs& regs) {
  StopRequested = 1;
  machine::FarPtr saved = support::VectorSlots[slot - 1].SavedVector;
  support::Machine().CallFar(saved, regs);
}

void CtrlBreakHandler(machine::Regs& regs) { ChainThrough(kCtrlBreakSlot, regs); }
void CtrlCHandler(machine::Regs& regs) { ChainThrough(kCtrlCSlot, regs); }

}  // namespace

void HookBreakHandlers() {
  machine::Dos& dos = support::Machine();
  support::HookVector(kCtrlBreak, kCtrlBreakSlot, dos.RegisterHandler(&CtrlBreakHandler));
  support::HookVector(kCtrlC, kCtrlCSlot, dos.RegisterHandler(&CtrlCHandler));
}

}  // namespace batch
