// The interrupt vector table at 0000:0000 and the handlers it can name.
//
// A handler of the program gets an address of its own in segment F000h
// (from F000:E100 on, 4 bytes apart); the machine's own handlers lie below
// that (from F000:E000). Calling an address that no handler owns acts as
// IRET. The table of handlers has a fixed size and is never reallocated, so
// Interrupt and CallFar are safe from a signal handler.
//
// At boot every vector names the default IRET, except INT 10h, 16h and 21h
// (the machine's video, keyboard and DOS services), INT 1Bh (the BIOS
// default: returns), INT 23h (ends the program as a Ctrl-C does) and INT 24h
// (answers "fail", AL = 3).
#ifndef ARCSWEEP_MACHINE_HOST_VECTORS_H_
#define ARCSWEEP_MACHINE_HOST_VECTORS_H_

#include <array>
#include <atomic>

#include "machine/arena.h"
#include "machine/dos.h"
#include "machine/types.h"

namespace machine {

class HostVectors {
 public:
  static constexpr Word kRomSegment = 0xF000;
  static constexpr Word kBuiltinOffset = 0xE000;
  static constexpr Word kHandlerOffset = 0xE100;
  static constexpr int kMaxHandlers = 64;

  /// The machine's own handlers, at F000:E000 + 4 * kind.
  enum class Builtin : Word { kIret, kBiosBreak, kCtrlC, kCritical, kVideo, kKeyboard, kDos, kCount };
  static constexpr FarPtr AddressOf(Builtin b) {
    return FarPtr{static_cast<Word>(kBuiltinOffset + 4 * static_cast<Word>(b)), kRomSegment};
  }

  /// Fills the vector table in arena. machine serves INT 10h, 16h and 21h;
  /// on_ctrl_c(machine) is the machine's INT 23h. Both must outlive this.
  HostVectors(Arena& arena, Dos& machine, void (*on_ctrl_c)(Dos& machine));

  FarPtr GetVector(Byte number) const;
  /// Stores the vector with the break signals held off, so that a signal
  /// never finds half of it written.
  void SetVector(Byte number, FarPtr vector);
  /// The address of handler (the same one when it is registered again).
  /// Aborts when more than kMaxHandlers distinct handlers are registered.
  FarPtr RegisterHandler(InterruptHandler handler);
  /// Calls the handler that owns target; IRET for any other address.
  void CallFar(FarPtr target, Regs& regs);
  /// Calls through the vector of number.
  void Interrupt(Byte number, Regs& regs);

 private:
  Arena& arena_;
  Dos& machine_;
  void (*on_ctrl_c_)(Dos& machine);
  std::array<InterruptHandler, kMaxHandlers> handlers_{};
  std::atomic<int> handler_count_{0};
};

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_HOST_VECTORS_H_
