#include "machine/host_memory.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "machine/program_env.h"

namespace machine {

namespace {

constexpr Byte kMiddle = 'M';
constexpr Byte kLast = 'Z';
constexpr Word kPspParagraphs = 0x10;
constexpr Word kHandleCount = 20;

Word Paragraphs(DWord bytes) { return static_cast<Word>((bytes + 15) / 16); }

// The block name DOS shows for a program: its file name without the
// extension, upper-cased, at most 8 characters.
std::string BlockName(const std::string& host_path) {
  std::string name = host_path.substr(host_path.rfind('/') + 1);
  name = name.substr(0, name.find('.'));
  if (name.size() > 8) name.resize(8);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

}  // namespace

HostMemory::HostMemory(const BootConfig& config, Arena& arena) : arena_(arena) {
  const Word psp = kFirstBlock + 1;
  const Word stack = psp + kPspParagraphs + kImageParagraphs;
  const Word heap = stack + Paragraphs(kStackBytes);
  const Word block_end = heap + Paragraphs(kHeapBytes);
  layout_.psp_segment = psp;
  layout_.stack_segment = stack;
  layout_.stack_size = kStackBytes;
  layout_.heap_org = FarPtr{0, heap};
  layout_.heap_end = FarPtr{0, block_end};

  WriteBlock(kFirstBlock, kMiddle, psp, static_cast<Word>(block_end - psp));
  std::string name = BlockName(config.program_host_path);
  std::memcpy(arena_.At(kFirstBlock, 8), name.data(), name.size());

  // Environment block, in a block of its own after the program's.
  const std::string env = EnvironmentBlock(config);
  const Word env_mcb = block_end;
  env_segment_ = static_cast<Word>(env_mcb + 1);
  const Word env_paragraphs = std::max<Word>(1, Paragraphs(static_cast<DWord>(env.size())));
  WriteBlock(env_mcb, kMiddle, psp, env_paragraphs);
  std::memcpy(arena_.At(env_segment_, 0), env.data(), env.size());

  const Word free_mcb = static_cast<Word>(env_segment_ + env_paragraphs);
  WriteBlock(free_mcb, kLast, 0, static_cast<Word>(kMemoryTop - free_mcb - 1));

  // Program segment prefix.
  arena_.WriteByte(psp, 0x00, 0xCD);  // INT 20h
  arena_.WriteByte(psp, 0x01, 0x20);
  arena_.WriteWord(psp, 0x02, block_end);  // first paragraph beyond the program's memory
  arena_.WriteFar(psp, 0x0A, arena_.ReadFar(0, 0x22 * 4));
  arena_.WriteFar(psp, 0x0E, arena_.ReadFar(0, 0x23 * 4));
  arena_.WriteFar(psp, 0x12, arena_.ReadFar(0, 0x24 * 4));
  arena_.WriteWord(psp, 0x16, psp);  // no parent in this machine
  for (Word i = 0; i < kHandleCount; ++i) {
    arena_.WriteByte(psp, static_cast<Word>(0x18 + i), i < 5 ? static_cast<Byte>(i) : 0xFF);
  }
  arena_.WriteWord(psp, 0x2C, env_segment_);
  arena_.WriteWord(psp, 0x32, kHandleCount);
  arena_.WriteFar(psp, 0x34, FarPtr{0x18, psp});
  arena_.WriteByte(psp, 0x50, 0xCD);  // INT 21h; RETF
  arena_.WriteByte(psp, 0x51, 0x21);
  arena_.WriteByte(psp, 0x52, 0xCB);
  std::memset(arena_.At(psp, 0x5D), ' ', 11);  // two empty FCBs
  std::memset(arena_.At(psp, 0x6D), ' ', 11);
  const std::string tail = CommandTail(config);
  arena_.WriteByte(psp, 0x80, static_cast<Byte>(tail.size()));
  std::memcpy(arena_.At(psp, 0x81), tail.data(), tail.size());
  arena_.WriteByte(psp, static_cast<Word>(0x81 + tail.size()), '\r');
}

void HostMemory::WriteBlock(Word mcb, Byte signature, Word owner, Word paragraphs) {
  arena_.WriteByte(mcb, 0, signature);
  arena_.WriteWord(mcb, 1, owner);
  arena_.WriteWord(mcb, 3, paragraphs);
  std::memset(arena_.At(mcb, 5), 0, 11);
}

// Walks the chain from the first block: kOk when a block's control block
// lies at mcb, 9 when the chain ends without one, 7 when it is broken.
DosError HostMemory::FindBlock(Word mcb) const {
  DWord at = kFirstBlock;
  for (;;) {
    const Byte sig = arena_.ReadByte(static_cast<Word>(at), 0);
    if (sig != kMiddle && sig != kLast) return kArenaTrashed;
    if (at == mcb) return kOk;
    if (sig == kLast || at > mcb) return kInvalidBlock;
    at += DWord{arena_.ReadWord(static_cast<Word>(at), 3)} + 1;
    if (at >= kMemoryTop) return kArenaTrashed;
  }
}

// Joins the free blocks directly after the free block at mcb into it.
DosError HostMemory::MergeFree(Word mcb) {
  while (arena_.ReadByte(mcb, 0) == kMiddle) {
    const DWord next = DWord{mcb} + arena_.ReadWord(mcb, 3) + 1;
    if (next >= kMemoryTop) return kArenaTrashed;
    const Word n = static_cast<Word>(next);
    const Byte sig = arena_.ReadByte(n, 0);
    if (sig != kMiddle && sig != kLast) return kArenaTrashed;
    if (arena_.ReadWord(n, 1) != 0) break;
    const DWord joined = DWord{arena_.ReadWord(mcb, 3)} + 1 + arena_.ReadWord(n, 3);
    arena_.WriteByte(mcb, 0, sig);
    arena_.WriteWord(mcb, 3, static_cast<Word>(joined));
  }
  return kOk;
}

// Cuts the block at mcb to paragraphs and makes the rest a free block,
// merged with a free block after it. Precondition: paragraphs < its size.
void HostMemory::Split(Word mcb, Word paragraphs) {
  const Word size = arena_.ReadWord(mcb, 3);
  const Word rest = static_cast<Word>(mcb + 1 + paragraphs);
  WriteBlock(rest, arena_.ReadByte(mcb, 0), 0, static_cast<Word>(size - paragraphs - 1));
  arena_.WriteByte(mcb, 0, kMiddle);
  arena_.WriteWord(mcb, 3, paragraphs);
  MergeFree(rest);
}

DosError HostMemory::ResizeMemory(Word segment, Word* paragraphs) {
  const Word mcb = static_cast<Word>(segment - 1);
  if (segment == 0) return kInvalidBlock;
  if (DosError err = FindBlock(mcb); err != kOk) return err;
  const Word size = arena_.ReadWord(mcb, 3);
  const Word want = *paragraphs;
  if (want == size) return kOk;
  if (want < size) {
    Split(mcb, want);
    return kOk;
  }
  DWord avail = size;
  if (arena_.ReadByte(mcb, 0) == kMiddle) {
    const DWord after = DWord{mcb} + size + 1;
    if (after >= kMemoryTop) return kArenaTrashed;
    const Word next = static_cast<Word>(after);
    const Byte sig = arena_.ReadByte(next, 0);
    if (sig != kMiddle && sig != kLast) return kArenaTrashed;
    if (arena_.ReadWord(next, 1) == 0) {
      if (DosError err = MergeFree(next); err != kOk) return err;
      avail = DWord{size} + 1 + arena_.ReadWord(next, 3);
      if (want <= avail) {
        arena_.WriteByte(mcb, 0, arena_.ReadByte(next, 0));
        arena_.WriteWord(mcb, 3, static_cast<Word>(avail));
        if (want < avail) Split(mcb, want);
        return kOk;
      }
    }
  }
  *paragraphs = static_cast<Word>(avail);
  return kNotEnoughMemory;
}

DosError HostMemory::AllocateMemory(Word paragraphs, Word* segment) {
  Word largest = 0;
  DWord at = kFirstBlock;
  for (;;) {
    const Word mcb = static_cast<Word>(at);
    const Byte sig = arena_.ReadByte(mcb, 0);
    if (sig != kMiddle && sig != kLast) return kArenaTrashed;
    if (arena_.ReadWord(mcb, 1) == 0) {
      if (DosError err = MergeFree(mcb); err != kOk) return err;
      const Word size = arena_.ReadWord(mcb, 3);
      if (size >= paragraphs) {
        if (size > paragraphs) Split(mcb, paragraphs);
        arena_.WriteWord(mcb, 1, layout_.psp_segment);
        *segment = static_cast<Word>(mcb + 1);
        return kOk;
      }
      largest = std::max(largest, size);
    }
    if (arena_.ReadByte(mcb, 0) == kLast) break;
    at += DWord{arena_.ReadWord(mcb, 3)} + 1;
    if (at >= kMemoryTop) return kArenaTrashed;
  }
  *segment = largest;
  return kNotEnoughMemory;
}

DosError HostMemory::FreeMemory(Word segment) {
  if (segment == 0) return kInvalidBlock;
  const Word mcb = static_cast<Word>(segment - 1);
  if (DosError err = FindBlock(mcb); err != kOk) return err;
  arena_.WriteWord(mcb, 1, 0);
  return kOk;
}

}  // namespace machine
