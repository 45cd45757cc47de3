#include "support/run_child.h"

#include "support/dos_utils.h"
#include "support/runtime.h"

namespace support {
namespace {

constexpr std::int32_t kStackMargin = 1000;
constexpr Word kLeastReleased = 20000 / 16;  // paragraphs
constexpr std::size_t kProgramMax = 127;

Word FreeListBytes() {
  return static_cast<Word>(LinearDistance(FarPtr{0, BlockEndAtStart}, FarPtr{0, FreeListBase()}) & 0xFFFF);
}

void Report(ChildProgress progress, ChildEvent event, Word value) {
  if (progress) progress(event, value);
}

}  // namespace

ChildStart RunChild(const Text255& command_in, bool via_interpreter, ChildProgress progress) {
  const Text255 command = command_in;
  machine::Arena& mem = Machine().Memory();

  // Where the free list waits while the child runs: the bottom of the stack
  // when the stack has room, else a heap block of its size.
  Word list_bytes = FreeListBytes();
  FarPtr holding{0, StackSegment()};
  FarPtr taken_block{0, 0};
  Word taken_size = 0;
  if (static_cast<std::int32_t>(StackPointer()) <= static_cast<std::int32_t>(list_bytes) + kStackMargin) {
    if (list_bytes > HeapMaxBlock()) return kNoRoomForFreeList;
    if (list_bytes != 0) {
      taken_block = HeapAlloc(list_bytes);
      taken_size = list_bytes;
      holding = taken_block;
      list_bytes = FreeListBytes();  // the block may have come out of the list
    }
  }
  const Word list_start = FreeListBase();

  const Word psp = PrefixSegment();
  const Word old_size = mem.ReadWord(static_cast<Word>(psp - 1), 3);
  // The whole paragraphs above the one holding the heap top, less one. A
  // heap top within the last paragraph leaves nothing to release; without
  // that check the count would wrap to FFFFh and ask DOS to grow the block.
  const std::int32_t paragraphs_above = LinearDistance(FarPtr{0, BlockEndAtStart}, HeapTop()) >> 4;
  const Word release = paragraphs_above == 0 ? Word{0} : static_cast<Word>((paragraphs_above - 1) & 0xFFFF);
  Word new_size = static_cast<Word>(old_size - release);

  auto give_back_block = [&]() {
    if (taken_size != 0) HeapRelease(taken_block, taken_size);
  };

  if (release != 0 && release < kLeastReleased) {
    give_back_block();
    return kTooLittleReleased;
  }
  // The list is copied away before the block shrinks: the new memory
  // control block lands just above the heap top, on the list's lowest
  // entries when the list reaches that far down.
  const machine::DWord list_linear = machine::Arena::Linear(list_start, 0);
  const machine::DWord holding_linear = machine::Arena::Linear(holding);
  mem.Move(holding_linear, list_linear, list_bytes);
  if (!ResizeProgramBlock(new_size)) {
    give_back_block();
    return kShrinkRefused;
  }

  bool interpreter = via_interpreter || command.empty();
  Text255 program;
  Text255 parameters;
  if (interpreter) {
    program = EnvValue("COMSPEC").Left(kProgramMax);
    parameters = command.empty() ? Text255() : (Text255("/C ") + command).Left(kProgramMax);
  } else {
    std::size_t blank = command.Pos(' ');
    if (blank == 0) {
      program = command.Left(kProgramMax);
    } else {
      program = command.Left(blank - 1).Left(kProgramMax);
      parameters = command.Copy(blank + 1, 255).Left(kProgramMax);
    }
  }

  Report(progress, ChildEvent::kCommandBuilt, 0);
  if (command.empty()) Report(progress, ChildEvent::kInterpreterRoom, static_cast<Word>((release - 240) >> 6));

  // The child gets the Ctrl-C and critical-error handlers of the program's
  // start; INT 1Bh stays ours, so a Ctrl-Break still sets the stop flag.
  FarPtr saved23 = GetVector(0x23);
  FarPtr saved24 = GetVector(0x24);
  SetVector(0x23, StartVector23());
  SetVector(0x24, StartVector24());
  StartProgram(program, parameters);
  SetVector(0x23, saved23);
  SetVector(0x24, saved24);

  Word grow = old_size;
  if (!ResizeProgramBlock(grow)) return kGrowRefused;  // the heap's bookkeeping can no longer be trusted
  mem.Move(list_linear, holding_linear, list_bytes);
  if (!command.empty() || LastDosError != 0) Report(progress, ChildEvent::kChildEnded, 0);
  Report(progress, ChildEvent::kMemoryRestored, 0);
  const ChildStart result = StartError(static_cast<machine::DosError>(LastDosError));
  give_back_block();
  return result;
}

}  // namespace support
