#include "machine/host_vectors.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace machine {

namespace {

constexpr Byte kIretOpcode = 0xCF;

}  // namespace

HostVectors::HostVectors(Arena& arena, Dos& machine, void (*on_ctrl_c)(Dos& machine))
    : arena_(arena), machine_(machine), on_ctrl_c_(on_ctrl_c) {
  for (Word b = 0; b < static_cast<Word>(Builtin::kCount); ++b) {
    arena_.WriteByte(kRomSegment, static_cast<Word>(kBuiltinOffset + 4 * b), kIretOpcode);
  }
  for (int n = 0; n < 256; ++n) {
    arena_.WriteFar(0, static_cast<Word>(n * 4), AddressOf(Builtin::kIret));
  }
  arena_.WriteFar(0, 0x10 * 4, AddressOf(Builtin::kVideo));
  arena_.WriteFar(0, 0x16 * 4, AddressOf(Builtin::kKeyboard));
  arena_.WriteFar(0, 0x1B * 4, AddressOf(Builtin::kBiosBreak));
  arena_.WriteFar(0, 0x21 * 4, AddressOf(Builtin::kDos));
  arena_.WriteFar(0, 0x23 * 4, AddressOf(Builtin::kCtrlC));
  arena_.WriteFar(0, 0x24 * 4, AddressOf(Builtin::kCritical));
  arena_.WriteByte(kRomSegment, 0xFFFE, 0xFC);  // machine model byte: an AT class machine
}

FarPtr HostVectors::GetVector(Byte number) const { return arena_.ReadFar(0, Word{number} * 4u); }

void HostVectors::SetVector(Byte number, FarPtr vector) {
  // The break signals raise INT 1Bh through this table at any moment, so a
  // vector is never seen half written: its four bytes go in one aligned
  // store, which no signal can cut in two, instead of holding the signals
  // off around every vector a program puts back around a child.
  const Byte bytes[4] = {static_cast<Byte>(vector.offset & 0xFF), static_cast<Byte>(vector.offset >> 8),
                         static_cast<Byte>(vector.segment & 0xFF), static_cast<Byte>(vector.segment >> 8)};
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  __atomic_store_n(reinterpret_cast<std::uint32_t*>(arena_.At(0, static_cast<Word>(Word{number} * 4u))), word,
                   __ATOMIC_RELAXED);
}

FarPtr HostVectors::RegisterHandler(InterruptHandler handler) {
  const int count = handler_count_.load(std::memory_order_acquire);
  int index = 0;
  while (index < count && handlers_[index] != handler) ++index;
  if (index == count) {
    if (count == kMaxHandlers) {
      std::fprintf(stderr, "machine: more than %d interrupt handlers registered\n", kMaxHandlers);
      std::abort();
    }
    handlers_[index] = handler;
    handler_count_.store(count + 1, std::memory_order_release);
  }
  const Word offset = static_cast<Word>(kHandlerOffset + 4 * index);
  arena_.WriteByte(kRomSegment, offset, kIretOpcode);
  return FarPtr{offset, kRomSegment};
}

void HostVectors::CallFar(FarPtr target, Regs& regs) {
  if (target.segment != kRomSegment || target.offset % 4 != 0) return;
  if (target.offset >= kHandlerOffset) {
    const int index = (target.offset - kHandlerOffset) / 4;
    if (index < handler_count_.load(std::memory_order_acquire)) handlers_[index](regs);
    return;
  }
  if (target.offset < kBuiltinOffset) return;
  switch (static_cast<Builtin>((target.offset - kBuiltinOffset) / 4)) {
    case Builtin::kVideo:
      machine_.Int10(regs);
      return;
    case Builtin::kKeyboard:
      machine_.Int16(regs);
      return;
    case Builtin::kDos:
      machine_.Int21(regs);
      return;
    case Builtin::kCtrlC:
      on_ctrl_c_(machine_);
      return;
    case Builtin::kCritical:
      regs.set_al(3);  // fail the call
      return;
    default:
      return;  // IRET, and the BIOS Ctrl-Break default
  }
}

void HostVectors::Interrupt(Byte number, Regs& regs) { CallFar(GetVector(number), regs); }

}  // namespace machine
