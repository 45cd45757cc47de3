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

/// The program's memory while it is given back to DOS: where the free list
/// waits and how far the block was cut.
struct Released {
  FarPtr holding;
  FarPtr taken_block{0, 0};
  Word taken_size = 0;  ///< the heap block taken to hold the list, 0 when none
  Word list_bytes = 0;
  Word list_start = 0;
  Word old_size = 0;
  Word release = 0;     ///< paragraphs given back
};

void GiveBackBlock(const Released& r) {
  if (r.taken_size != 0) HeapRelease(r.taken_block, r.taken_size);
}

/// Moves the free list to a holding place and cuts the program's block to
/// just above the heap top. kChildRan, or kNoRoomForFreeList, kShrinkRefused
/// or kTooLittleReleased with everything as it was.
ChildStart ReleaseMemory(Released* r) {
  machine::Arena& mem = Machine().Memory();

  // Where the free list waits while the child runs: the bottom of the stack
  // when the stack has room, else a heap block of its size.
  r->list_bytes = FreeListBytes();
  r->holding = FarPtr{0, StackSegment()};
  if (static_cast<std::int32_t>(StackPointer()) <= static_cast<std::int32_t>(r->list_bytes) + kStackMargin) {
    if (r->list_bytes > HeapMaxBlock()) return kNoRoomForFreeList;
    if (r->list_bytes != 0) {
      r->taken_block = HeapAlloc(r->list_bytes);
      r->taken_size = r->list_bytes;
      r->holding = r->taken_block;
      r->list_bytes = FreeListBytes();  // the block may have come out of the list
    }
  }
  r->list_start = FreeListBase();

  const Word psp = PrefixSegment();
  r->old_size = mem.ReadWord(static_cast<Word>(psp - 1), 3);
  // The whole paragraphs above the one holding the heap top, less one. A
  // heap top within the last paragraph leaves nothing to release; without
  // that check the count would wrap to FFFFh and ask DOS to grow the block.
  const std::int32_t paragraphs_above = LinearDistance(FarPtr{0, BlockEndAtStart}, HeapTop()) >> 4;
  r->release = paragraphs_above == 0 ? Word{0} : static_cast<Word>((paragraphs_above - 1) & 0xFFFF);
  const Word new_size = static_cast<Word>(r->old_size - r->release);

  if (r->release != 0 && r->release < kLeastReleased) {
    GiveBackBlock(*r);
    return kTooLittleReleased;
  }
  // The list is copied away before the block shrinks: the new memory
  // control block lands just above the heap top, on the list's lowest
  // entries when the list reaches that far down.
  mem.Move(machine::Arena::Linear(r->holding), machine::Arena::Linear(r->list_start, 0), r->list_bytes);
  Word size = new_size;
  if (!ResizeProgramBlock(size)) {
    GiveBackBlock(*r);
    return kShrinkRefused;
  }
  return kChildRan;
}

/// Grows the block back and puts the free list where it was; false when DOS
/// refuses, and then the list stays where it waits: the heap's bookkeeping
/// can no longer be trusted.
bool RestoreMemory(const Released& r) {
  Word grow = r.old_size;
  if (!ResizeProgramBlock(grow)) return false;
  Machine().Memory().Move(machine::Arena::Linear(r.list_start, 0), machine::Arena::Linear(r.holding), r.list_bytes);
  return true;
}

/// The program and its parameters: the command's first word and the rest,
/// or COMSPEC with "/C " and the command (an empty command starts the
/// interpreter alone).
void BuildCommand(const Text255& command, bool via_interpreter, Text255* program, Text255* parameters) {
  if (via_interpreter || command.empty()) {
    *program = EnvValue("COMSPEC").Left(kProgramMax);
    *parameters = command.empty() ? Text255() : (Text255("/C ") + command).Left(kProgramMax);
    return;
  }
  std::size_t blank = command.Pos(' ');
  if (blank == 0) {
    *program = command.Left(kProgramMax);
    *parameters = Text255();
  } else {
    *program = command.Left(blank - 1).Left(kProgramMax);
    *parameters = command.Copy(blank + 1, 255).Left(kProgramMax);
  }
}

/// The kilobytes an interactive interpreter gets, less 3.75.
Word InterpreterRoom(const Released& r) { return static_cast<Word>((r.release - 240) >> 6); }

/// The child gets the Ctrl-C and critical-error handlers of the program's
/// start; INT 1Bh stays ours, so a Ctrl-Break still sets the stop flag.
template <typename Start>
void WithStartVectors(Start start) {
  FarPtr saved23 = GetVector(0x23);
  FarPtr saved24 = GetVector(0x24);
  SetVector(0x23, StartVector23());
  SetVector(0x24, StartVector24());
  start();
  SetVector(0x23, saved23);
  SetVector(0x24, saved24);
}

/// The children begun by BeginChildren.
struct Children {
  bool begun = false;
  Released memory;
  ChildProgress progress = nullptr;
  Word running = 0;
};
Children g_children;

}  // namespace

ChildStart RunChild(const Text255& command_in, bool via_interpreter, ChildProgress progress) {
  const Text255 command = command_in;
  Released r;
  if (const ChildStart cut = ReleaseMemory(&r); cut != kChildRan) return cut;

  Text255 program;
  Text255 parameters;
  BuildCommand(command, via_interpreter, &program, &parameters);

  Report(progress, ChildEvent::kCommandBuilt, 0);
  if (command.empty()) Report(progress, ChildEvent::kInterpreterRoom, InterpreterRoom(r));

  WithStartVectors([&] { StartProgram(program, parameters); });

  if (!RestoreMemory(r)) return kGrowRefused;
  if (!command.empty() || LastDosError != 0) Report(progress, ChildEvent::kChildEnded, 0);
  Report(progress, ChildEvent::kMemoryRestored, 0);
  const ChildStart result = StartError(static_cast<machine::DosError>(LastDosError));
  GiveBackBlock(r);
  return result;
}

ChildStart BeginChildren(ChildProgress progress) {
  if (g_children.begun) return kOutOfTurn;
  Released r;
  if (const ChildStart cut = ReleaseMemory(&r); cut != kChildRan) return cut;
  g_children = Children{true, r, progress, 0};
  return kChildRan;
}

ChildStart StartChild(const Text255& command_in, bool via_interpreter, Word capture, Word* child) {
  if (!g_children.begun) return kOutOfTurn;
  const Text255 command = command_in;
  Text255 program;
  Text255 parameters;
  BuildCommand(command, via_interpreter, &program, &parameters);
  Report(g_children.progress, ChildEvent::kCommandBuilt, 0);
  if (command.empty()) Report(g_children.progress, ChildEvent::kInterpreterRoom, InterpreterRoom(g_children.memory));

  WithStartVectors([&] {
    LastDosError = Machine().Spawn(program.view().substr(0, 63), parameters.view().substr(0, 126), capture, child);
  });
  if (LastDosError == machine::kOk) ++g_children.running;
  return StartError(static_cast<machine::DosError>(LastDosError));
}

ChildStart WaitChild(Word* child, Word* exit_word) {
  if (!g_children.begun) return kOutOfTurn;
  *child = 0;
  LastDosError = Machine().WaitNext(child, exit_word);
  if (LastDosError != machine::kOk) {
    // A start that failed after StartChild returned: that child runs no more.
    if (*child != 0) --g_children.running;
    return StartError(static_cast<machine::DosError>(LastDosError));
  }
  --g_children.running;
  Report(g_children.progress, ChildEvent::kChildEnded, 0);
  return kChildRan;
}

ChildStart EndChildren() {
  if (!g_children.begun || g_children.running != 0) return kOutOfTurn;
  const Children done = g_children;
  g_children = Children{};
  if (!RestoreMemory(done.memory)) return kGrowRefused;
  Report(done.progress, ChildEvent::kMemoryRestored, 0);
  GiveBackBlock(done.memory);
  return kChildRan;
}

}  // namespace support
