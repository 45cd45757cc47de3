// The run time: machine in use, start and exit, pending I/O error, command
// line, vectors and program start. The heap lives in heap.cc.
#include "support/runtime.h"

#include <cstdlib>

#include "support/files.h"
#include "support/runtime_internal.h"

namespace support {

ExitProcedure ExitChain = nullptr;
Byte ExitCode = 0;
Word LastDosError = 0;

namespace {

machine::Dos* g_machine = nullptr;
Word g_prefix_segment = 0;
Word g_stack_segment = 0;
Word g_stack_pointer = 0;
Word g_pending_io = 0;
Byte g_critical_code = 0;
FarPtr g_start23;
FarPtr g_start24;

constexpr Word kTailOffset = 0x80;

// Ctrl-C: ends the program through the exit chain.
void CtrlCHandler(Regs&) { HaltProgram(255); }

// Critical error: remembers the code and fails the call without a prompt.
void CriticalErrorHandler(Regs& regs) {
  g_critical_code = static_cast<Byte>(regs.di & 0xFF);
  regs.set_al(3);
}

bool IsWordChar(char c) { return static_cast<unsigned char>(c) > ' '; }

// The command tail as the prefix segment holds it.
std::string_view CommandTail() {
  machine::Arena& mem = Machine().Memory();
  Byte len = mem.ReadByte(g_prefix_segment, kTailOffset);
  if (len > 127) len = 127;
  return std::string_view(
      reinterpret_cast<const char*>(mem.At(g_prefix_segment, kTailOffset + 1)), len);
}

// Counts the words of the command tail up to word wanted (all of them for
// 0) and puts word wanted into *word when there is one.
Word ScanTail(Word wanted, std::string_view* word) {
  std::string_view tail = CommandTail();
  Word count = 0;
  std::size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && !IsWordChar(tail[i])) ++i;
    if (i == tail.size()) break;
    std::size_t start = i;
    while (i < tail.size() && IsWordChar(tail[i])) ++i;
    if (++count == wanted) {
      *word = tail.substr(start, i - start);
      break;
    }
  }
  return count;
}

}  // namespace

machine::Dos& Machine() { return *g_machine; }

void UseMachine(machine::Dos* dos) { g_machine = dos; }

namespace internal {

Word IoCodeOf(Word dos_error) {
  if (dos_error == machine::kFailOnInt24) return static_cast<Word>(150 + g_critical_code);
  // A call that found no room fails as a write to a full disk does.
  if (dos_error == machine::kDiskFull) return kDiskFullIoCode;
  return dos_error;
}

}  // namespace internal

void StartRuntime() {
  machine::Dos& dos = Machine();
  machine::ProgramLayout layout = dos.Layout();
  g_prefix_segment = layout.psp_segment;
  g_stack_segment = layout.stack_segment;
  g_stack_pointer = layout.stack_size;
  internal::StartHeap(layout);

  g_start23 = dos.RegisterHandler(&CtrlCHandler);
  g_start24 = dos.RegisterHandler(&CriticalErrorHandler);
  dos.SetVector(0x23, g_start23);
  dos.SetVector(0x24, g_start24);

  ExitChain = nullptr;
  Input = TextFile();
  Output = TextFile();
  g_pending_io = 0;
  g_critical_code = 0;
  LastDosError = 0;
}

void HaltProgram(Byte code) {
  ExitCode = code;
  while (ExitChain != nullptr) {
    ExitProcedure p = ExitChain;
    ExitChain = nullptr;
    g_pending_io = 0;
    p();
  }
  Machine().ConsoleFlush();
  Machine().Terminate(ExitCode);
  std::abort();  // a machine's Terminate never comes back
}

Word PendingIoError() {
  Word code = g_pending_io;
  g_pending_io = 0;
  return code;
}

bool IoErrorPending() { return g_pending_io != 0; }

void SetIoError(Word code) {
  if (g_pending_io == 0) g_pending_io = code;
}

Word ArgCount() { return ScanTail(0, nullptr); }

Text255 ArgText(Word index) {
  std::string_view word;
  if (index == 0 || ScanTail(index, &word) < index) return Text255();
  return Text255(word);
}

void DosCall(Regs& regs) { Machine().Int21(regs); }

FarPtr GetVector(Byte number) { return Machine().GetVector(number); }

void SetVector(Byte number, FarPtr vector) { Machine().SetVector(number, vector); }

FarPtr StartVector23() { return g_start23; }

FarPtr StartVector24() { return g_start24; }

Word PrefixSegment() { return g_prefix_segment; }

Word StackPointer() { return g_stack_pointer; }

void SetStackPointer(Word sp) { g_stack_pointer = sp; }

Word StackSegment() { return g_stack_segment; }

void StartProgram(const Text255& program, const Text255& tail) {
  LastDosError = Machine().Exec(program.view().substr(0, 63), tail.view().substr(0, 126));
}

Word ChildExitWord() { return Machine().ChildExitWord(); }

}  // namespace support
