// The console layer's state, start and exit steps, screen reading, break
// handling and the text device behind Input and Output. Character output
// itself is in console_write.cc.
#include "support/console.h"

#include <chrono>
#include <cstring>

#include "machine/arena.h"
#include "machine/dos.h"
#include "support/files.h"
#include "support/runtime.h"

namespace support {

using machine::Byte;
using machine::Word;

Word ScreenMode = 0;
Word ScreenColumns = 80;
Word ScreenLastRow = 24;
Byte ActivePage = 0;
Word VideoSegment = 0xB800;
Byte TextModeActive = 0;
Byte ShadowBufferInUse = 0;
Adapter AdapterKind = Adapter::kMonochrome;
Byte SnowFreeRom = 0;
Byte SnowAvoidance = 0;
Byte DirectScreenWrites = 0;
Byte BiosScrolling = 1;
Byte DetectShadowBuffer = 0;
Byte CurrentAttribute = 0x07;
ScreenPoint WindowTopLeft;
ScreenPoint WindowBottomRight{79, 24};
std::atomic<Byte> BreakCheckEnabled{0};
std::atomic<Byte> BreakPending{0};
Byte PendingScanCode = 0;
Word DelayCount = 55;

static_assert(std::atomic<Byte>::is_always_lock_free, "the INT 1Bh handler may run in a signal handler");

namespace {

constexpr Word kBiosData = 0x0040;
constexpr Word kPageStart = 0x004E;
constexpr Word kCursorShape = 0x0060;
constexpr Word kEgaLastRow = 0x0084;

constexpr Byte kBreakInterrupt = 0x1B;
constexpr Byte kCtrlCInterrupt = 0x23;

// The BIOS keyboard buffer holds at most 15 keys; emptying it never needs more
// passes, so a keyboard service that never reports "empty" cannot hang us.
constexpr int kKeyboardDrainLimit = 16;

ExitProcedure previous_exit = nullptr;
machine::FarPtr saved_int1b;
bool in_break_check = false;

bool RomTextAt(Word segment, Word offset, const char (&text)[7]) {
  return std::memcmp(Machine().Memory().At(segment, offset), text, 6) == 0;
}

Regs Video(Regs r) {
  Machine().Int10(r);
  return r;
}

Regs VideoAx(Word ax) {
  Regs r;
  r.ax = ax;
  return r;
}

// Step 4 of RefreshConsole: adapter kind and the number of the last row.
void ReadAdapter() {
  machine::Arena& arena = Machine().Memory();
  const bool mono_mode = (ScreenMode & 0xFF) == 7;
  ScreenLastRow = 24;
  if (Video(VideoAx(0x1C00)).al() == 0x1C) {
    AdapterKind = Adapter::kVga;
  } else {
    Regs mcga = VideoAx(0x1200);
    mcga.set_bl(0x32);
    if (Video(mcga).al() == 0x12) {
      AdapterKind = Adapter::kMcga;
      return;
    }
    AdapterKind = Adapter::kEga;
  }
  Regs info = VideoAx(0x1200);
  info.set_bl(0x10);
  info.cx = 0xFFFF;
  info = Video(info);
  const bool answers = info.cx != 0xFFFF && info.bh() <= 1;
  if (answers && (info.bh() == 1) == mono_mode) {
    const Byte last_row = arena.ReadByte(kBiosData, kEgaLastRow);
    ScreenLastRow = last_row;
    if (last_row == 42 || last_row == 49) ScreenMode |= kScreenModeManyLines;
  } else if (AdapterKind == Adapter::kEga) {
    AdapterKind = mono_mode ? Adapter::kMonochrome : Adapter::kCga;
  }
}

// Loop passes per millisecond, measured on the monotonic clock over a short
// run instead of waiting for two timer ticks.
Word CalibrateDelay() {
  using Clock = std::chrono::steady_clock;
  // Some tens of microseconds: long enough to time, short enough that no start waits for it.
  constexpr unsigned kSteps = 20000;
  volatile unsigned countdown = kSteps;
  const auto start = Clock::now();
  while (countdown != 0) countdown = countdown - 1;
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
  if (nanos <= 0) return 0xFFFF;
  const long long per_ms = static_cast<long long>(kSteps) * 1000000 / nanos;
  if (per_ms < 1) return 1;
  return per_ms > 0xFFFF ? Word{0xFFFF} : static_cast<Word>(per_ms);
}

void AdjustCursorShape() {
  machine::Arena& arena = Machine().Memory();
  const Word shape = arena.ReadWord(kBiosData, kCursorShape);
  Word wanted = shape;
  if (shape == 0x0607 && (ScreenMode & 0xFF) == 7) wanted = 0x0B0C;
  if (shape == 0x0067) wanted = 0x0607;
  if (wanted == shape) return;
  Regs r = VideoAx(0x0100);  // set cursor shape; the BIOS keeps it at 0040:0060
  r.cx = wanted;
  Video(r);
}

void ConsoleBreakHandler(Regs&) { BreakPending = BreakCheckEnabled.load(); }

void ConsoleDeviceWrite(TextFile&, const char* chars, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) ConsoleWriteChar(chars[i]);
  Machine().ConsoleFlush();
  BreakCheck();
}

// No program reads the keyboard: the console has nothing to give.
std::size_t ConsoleDeviceRead(TextFile&, char*, std::size_t) { return 0; }

const TextDevice kConsoleDevice{&ConsoleDeviceWrite, &ConsoleDeviceRead};

void BindToConsole(TextFile& f) {
  BindFile(f, Text255());
  f.device = &kConsoleDevice;
}

}  // namespace

void RefreshConsole() {
  machine::Arena& arena = Machine().Memory();
  Regs mode = Video(VideoAx(0x0F00));
  const Byte bios_mode = mode.al() & 0x7F;
  ScreenMode = bios_mode;
  ScreenColumns = mode.ah();
  ActivePage = mode.bh();

  VideoSegment =
      bios_mode == 7 ? Word{0xB000} : static_cast<Word>(0xB800 + arena.ReadWord(kBiosData, kPageStart) / 16);
  TextModeActive = (bios_mode <= 3 || bios_mode == 7) ? 1 : 0;

  ShadowBufferInUse = 0;
  if (DetectShadowBuffer == 1) {
    Regs shadow = VideoAx(0xFE00);
    shadow.es = VideoSegment;
    shadow.di = 0;
    shadow = Video(shadow);
    if (shadow.es != VideoSegment) {
      VideoSegment = shadow.es;
      ShadowBufferInUse = 1;
    }
  }

  ReadAdapter();
  SnowAvoidance = (SnowFreeRom == 0 && AdapterKind == Adapter::kCga) ? 1 : 0;

  WindowTopLeft = ScreenPoint{0, 0};
  WindowBottomRight = ScreenPoint{static_cast<Byte>(ScreenColumns - 1), static_cast<Byte>(ScreenLastRow)};
}

void InitConsole() {
  BreakCheckEnabled = 1;
  DirectScreenWrites = 1;
  SnowFreeRom = (RomTextAt(0xF000, 0xFFEA, "COMPAQ") || RomTextAt(0xFB00, 0x0000, "Zenith")) ? 1 : 0;
  BreakPending = 0;
  PendingScanCode = 0;
  RefreshConsole();

  Regs under_cursor = VideoAx(0x0800);
  under_cursor.set_bh(ActivePage);
  CurrentAttribute = Video(under_cursor).ah() & 0x7F;

  previous_exit = ExitChain;
  ExitChain = &ConsoleExit;
  saved_int1b = GetVector(kBreakInterrupt);
  SetVector(kBreakInterrupt, Machine().RegisterHandler(&ConsoleBreakHandler));

  DelayCount = CalibrateDelay();
  BindToConsole(Input);
  OpenTextForReading(Input);
  BindToConsole(Output);
  CreateTextFile(Output);
  AdjustCursorShape();
}

void BreakCheck() {
  // An exit procedure run from INT 23h that writes output must not start
  // another "^C" and INT 23h inside this one.
  if (BreakPending == 0 || in_break_check) return;
  struct Guard {
    Guard() { in_break_check = true; }
    ~Guard() { in_break_check = false; }
  } guard;

  machine::Dos& dos = Machine();
  for (int i = 0; i < kKeyboardDrainLimit; ++i) {
    Regs peek;
    peek.set_ah(0x01);
    peek.set_zero(true);
    dos.Int16(peek);
    if (peek.zero()) break;
    Regs take;
    take.set_ah(0x00);
    dos.Int16(take);
  }
  for (char c : {'^', 'C', '\r', '\n'}) ConsoleWriteChar(c);
  dos.ConsoleFlush();
  Regs r;
  dos.Interrupt(kCtrlCInterrupt, r);
}

void ConsoleWriteLine(const Text255& text) { WriteTextLine(Output, text); }

void ConsoleExit() {
  BreakPending = 0;
  SetVector(kBreakInterrupt, saved_int1b);
  ExitChain = previous_exit;
}

}  // namespace support
