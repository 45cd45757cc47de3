// Character output of the console layer: cursor, putting a character,
// scrolling, and the mirror to the machine's console device.
#include <algorithm>
#include <string_view>

#include "machine/arena.h"
#include "machine/dos.h"
#include "machine/shown_text.h"
#include "support/console.h"
#include "support/runtime.h"

namespace support {

using machine::Byte;
using machine::Word;

namespace {

constexpr Word kBiosData = 0x0040;
constexpr Word kPageStart = 0x004E;
constexpr Word kCursorPositions = 0x0050;
constexpr Word kCrtPort = 0x0063;
constexpr Word kStatusPort = 0x3DA;
constexpr Byte kStatusDisplayEnable = 0x01;
constexpr Byte kStatusVerticalRetrace = 0x08;
// A retrace wait gives up after this many port reads, so a status port that
// never changes cannot hang the output.
constexpr int kRetraceWaitLimit = 0x10000;

enum class ScrollDirection { kUp, kDown };

Regs Video(Regs r) {
  Machine().Int10(r);
  return r;
}

bool CursorThroughBiosData() { return DirectScreenWrites == 1 && ShadowBufferInUse == 0; }

ScreenPoint ReadCursor() {
  if (CursorThroughBiosData()) {
    Word pos = Machine().Memory().ReadWord(kBiosData, static_cast<Word>(kCursorPositions + 2 * ActivePage));
    return ScreenPoint{static_cast<Byte>(pos & 0xFF), static_cast<Byte>(pos >> 8)};
  }
  Regs r;
  r.set_ah(0x03);
  r.set_bh(ActivePage);
  r = Video(r);
  return ScreenPoint{r.dl(), r.dh()};
}

void SetCursor(ScreenPoint p) {
  machine::Dos& dos = Machine();
  if (CursorThroughBiosData()) {
    machine::Arena& arena = dos.Memory();
    arena.WriteWord(kBiosData, static_cast<Word>(kCursorPositions + 2 * ActivePage),
                    static_cast<Word>((p.row << 8) | p.column));
    const Word linear =
        static_cast<Word>(p.row * ScreenColumns + p.column + arena.ReadWord(kBiosData, kPageStart) / 2);
    const Word port = arena.ReadWord(kBiosData, kCrtPort);
    dos.OutPort(port, 0x0E);
    dos.OutPort(static_cast<Word>(port + 1), static_cast<Byte>(linear >> 8));
    dos.OutPort(port, 0x0F);
    dos.OutPort(static_cast<Word>(port + 1), static_cast<Byte>(linear & 0xFF));
    return;
  }
  Regs r;
  r.set_ah(0x02);
  r.set_bh(ActivePage);
  r.set_dh(p.row);
  r.set_dl(p.column);
  Video(r);
}

// Waits for a moment when the CGA can be accessed without snow: at once in a
// vertical retrace, else for the start of the next horizontal retrace.
void WaitForRetrace() {
  machine::Dos& dos = Machine();
  if (dos.InPort(kStatusPort) & kStatusVerticalRetrace) return;
  for (int i = 0; i < kRetraceWaitLimit && (dos.InPort(kStatusPort) & kStatusDisplayEnable); ++i) {
  }
  for (int i = 0; i < kRetraceWaitLimit && !(dos.InPort(kStatusPort) & kStatusDisplayEnable); ++i) {
  }
}

Word CellOffset(Byte column, Byte row) { return static_cast<Word>(2 * (row * ScreenColumns + column)); }

void StoreCell(Word offset, Word cell, bool avoid_snow) {
  if (avoid_snow) WaitForRetrace();  // interrupts are not modelled, so none are held off
  Machine().Memory().WriteWord(VideoSegment, offset, cell);
}

Word ReadCell(Word offset, bool avoid_snow) {
  if (avoid_snow) WaitForRetrace();
  return Machine().Memory().ReadWord(VideoSegment, offset);
}

void PutChar(ScreenPoint p, Byte c) {
  if (DirectScreenWrites == 1 && TextModeActive == 1) {
    StoreCell(CellOffset(p.column, p.row), static_cast<Word>((CurrentAttribute << 8) | c),
              SnowAvoidance == 1);
    return;
  }
  Regs r;
  r.set_ah(0x09);
  r.set_al(c);
  r.set_bh(ActivePage);
  r.set_bl(CurrentAttribute);
  r.cx = 1;
  Video(r);
}

// Scrolls the window by lines (0, or more than the window holds, clears it);
// freed lines are blanks in CurrentAttribute. Screen memory is moved only in
// a text mode; elsewhere the BIOS does it.
void ScrollWindow(ScrollDirection direction, Byte lines) {
  const ScreenPoint tl = WindowTopLeft;
  const ScreenPoint br = WindowBottomRight;
  if (BiosScrolling == 1 || TextModeActive == 0) {
    Regs r;
    r.set_ah(direction == ScrollDirection::kUp ? 0x06 : 0x07);
    r.set_al(lines);
    r.set_bh(CurrentAttribute);
    r.set_ch(tl.row);
    r.set_cl(tl.column);
    r.set_dh(br.row);
    r.set_dl(br.column);
    Video(r);
    return;
  }
  const int height = br.row - tl.row + 1;
  const int n = (lines == 0 || lines > height) ? height : lines;
  const bool avoid_snow = SnowAvoidance == 1 && (VideoSegment >> 8) == 0xB8;
  const Word blank = static_cast<Word>((CurrentAttribute << 8) | ' ');
  for (int i = 0; i < height; ++i) {
    // Moving up fills rows from the top; moving down from the bottom.
    const int row = direction == ScrollDirection::kUp ? tl.row + i : br.row - i;
    const int from = direction == ScrollDirection::kUp ? row + n : row - n;
    const bool keep = i < height - n;
    for (int col = tl.column; col <= br.column; ++col) {
      const Word cell =
          keep ? ReadCell(CellOffset(static_cast<Byte>(col), static_cast<Byte>(from)), avoid_snow) : blank;
      StoreCell(CellOffset(static_cast<Byte>(col), static_cast<Byte>(row)), cell, avoid_snow);
    }
  }
}

void Mirror(std::string_view chars) { Machine().ConsoleOut(chars); }

// Other control characters show as a glyph on the screen; the mirror gets a
// "?" so that no terminal control sequence reaches the console device, C1
// controls (8-bit CSI, OSC) included.
char MirrorOf(Byte c) { return machine::IsTerminalControl(c) ? '?' : static_cast<char>(c); }

void LineFeed(ScreenPoint& p) {
  if (p.row + 1 > WindowBottomRight.row) {
    p.row = WindowBottomRight.row;
    ScrollWindow(ScrollDirection::kUp, 1);
  } else {
    ++p.row;
  }
}

}  // namespace

void ConsoleWriteChar(char ch) {
  const Byte c = static_cast<Byte>(ch);
  ScreenPoint p = ReadCursor();
  // A cursor left outside the window (a child may have changed the screen)
  // is taken as lying on its nearest edge.
  p.column = std::clamp(p.column, WindowTopLeft.column, WindowBottomRight.column);
  p.row = std::clamp(p.row, WindowTopLeft.row, WindowBottomRight.row);
  switch (c) {
    case '\r':
      p.column = WindowTopLeft.column;
      Mirror("\r");
      break;
    case '\n':
      LineFeed(p);
      Mirror("\n");
      break;
    case '\b':
      if (p.column > WindowTopLeft.column) --p.column;
      Mirror("\b");
      break;
    case '\a': {
      Regs r;
      r.set_ah(0x0E);
      r.set_al(c);
      r.set_bh(ActivePage);
      Video(r);
      Mirror("\a");
      break;
    }
    default: {
      PutChar(p, c);
      const char m = MirrorOf(c);
      Mirror(std::string_view(&m, 1));
      if (p.column + 1 > WindowBottomRight.column) {
        p.column = WindowTopLeft.column;
        LineFeed(p);
        Mirror("\r\n");
      } else {
        ++p.column;
      }
      break;
    }
  }
  SetCursor(p);
}

}  // namespace support
