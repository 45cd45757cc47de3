// The console layer: the program's messages go straight to the text screen
// (or through the BIOS video services), never through DOS standard output,
// and every character is mirrored to the machine's console device. The layer
// also owns Ctrl-Break: its INT 1Bh handler records the key, and the next
// output shows "^C" and raises INT 23h.
//
// One instance per program, module-level state. InitConsole runs once,
// after InitDosUtilities and before InitVectorRegistry; everything else
// requires it. Only the INT 1Bh handler runs asynchronously, and it only
// sets BreakPending.
#ifndef ARCSWEEP_SUPPORT_CONSOLE_H_
#define ARCSWEEP_SUPPORT_CONSOLE_H_

#include <atomic>

#include "machine/types.h"
#include "support/text255.h"

namespace support {

/// The display adapter as RefreshConsole finds it.
enum class Adapter : machine::Byte { kMonochrome = 0, kCga = 1, kMcga = 2, kEga = 3, kVga = 4 };

/// A screen position, column first.
struct ScreenPoint {
  machine::Byte column = 0;
  machine::Byte row = 0;
  friend constexpr bool operator==(ScreenPoint, ScreenPoint) = default;
};

/// Bit of ScreenMode set for a 43- or 50-line screen on an EGA or VGA.
inline constexpr machine::Word kScreenModeManyLines = 0x0100;

// --- Console state -------------------------------------------------------------

/// Low byte: BIOS video mode without bit 7; kScreenModeManyLines as told.
extern machine::Word ScreenMode;
/// Characters per line (80 until the first RefreshConsole).
extern machine::Word ScreenColumns;
/// Number of the last screen row (24 on a 25-line screen).
extern machine::Word ScreenLastRow;
/// BIOS display page in use.
extern machine::Byte ActivePage;
/// Segment of the text screen memory (or of a multitasker's shadow buffer).
extern machine::Word VideoSegment;
/// 1 in text modes 0 to 3 and 7; direct stores are made only then.
extern machine::Byte TextModeActive;
/// 1 when a multitasking environment gave a screen buffer of its own.
extern machine::Byte ShadowBufferInUse;
extern Adapter AdapterKind;
/// 1 when the ROM carries "COMPAQ" at F000:FFEA or "Zenith" at FB00:0000.
extern machine::Byte SnowFreeRom;
/// 1 on a CGA without a snow-free ROM: every direct access waits for a retrace.
extern machine::Byte SnowAvoidance;
/// 1: characters are stored into screen memory; 0: INT 10h function 09h.
extern machine::Byte DirectScreenWrites;
/// 1: scrolling through INT 10h functions 06h/07h; 0: screen memory is moved.
extern machine::Byte BiosScrolling;
/// 1: RefreshConsole asks for a shadow buffer (INT 10h function FEh).
extern machine::Byte DetectShadowBuffer;
/// Attribute of written characters: the one under the cursor at start, no blink.
extern machine::Byte CurrentAttribute;
/// The output window, inclusive; always the whole screen.
extern ScreenPoint WindowTopLeft;
extern ScreenPoint WindowBottomRight;
/// 1: a Ctrl-Break is recorded.
extern std::atomic<machine::Byte> BreakCheckEnabled;
/// Set by the INT 1Bh handler; cleared by the exit step.
extern std::atomic<machine::Byte> BreakPending;
/// Second half of an extended key for the keyboard reader.
extern machine::Byte PendingScanCode;
/// Loop count for one millisecond of waiting.
extern machine::Word DelayCount;

// --- Operations ------------------------------------------------------------------

/// The start step: break recording on, direct writes on, ROM test, screen
/// state, attribute under the cursor, exit chain, INT 1Bh handler, delay
/// calibration (without waiting for a tick), Input and Output bound to the
/// console, cursor shape adjusted. Precondition: StartRuntime ran.
void InitConsole();

/// Re-reads the screen state: mode, columns, page, screen segment, shadow
/// buffer, adapter and rows, snow avoidance, window.
void RefreshConsole();

/// Writes one character at the cursor: CR, LF (scrolling at the bottom), BS
/// (not past the left edge), BEL (through the BIOS), anything else with
/// CurrentAttribute and wrapping at the right edge. Mirrors it to the
/// console device.
void ConsoleWriteChar(char c);

/// When a break is pending: empties the keyboard buffer, writes "^C" CR LF
/// and raises INT 23h. BreakPending stays set.
void BreakCheck();

/// Writes text and a line end to Output.
void ConsoleWriteLine(const Text255& text);

/// The exit step: BreakPending := 0, INT 1Bh back, previous exit procedure back.
void ConsoleExit();

}  // namespace support

#endif  // ARCSWEEP_SUPPORT_CONSOLE_H_
