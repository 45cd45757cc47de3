/*
 * Runs the console layer on an emulated machine and compares what lands in text memory, in the
 * BIOS data area and on the console device. The fixture installs the machine and starts the
 * runtime; Start then initialises the console and marks where the device text begins, so later
 * checks see only what a test wrote. A parameterised fixture repeats the write tests with direct
 * stores and with BIOS calls, and a wrapper machine fakes the video BIOS answers of other
 * adapters. The console's state is module-level and outlives a fixture, so some tests put changed
 * switches back by hand.
 */
#include "support/console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/arena.h"
#include "machine/dos.h"
#include "machine/fault_dos.h"
#include "support/files.h"
#include "support/runtime.h"
#include "tests/testkit/test_machine.h"

namespace support {
namespace {

constexpr Word kScreen = 0xB800;
constexpr Word kBiosData = 0x0040;

class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() {
    // The machine has to be installed before the runtime starts on it, and InitConsole in turn
    // requires a started runtime.
    UseMachine(&m_.dos());
    StartRuntime();
  }

  void Start() {
    InitConsole();
    // Taken after InitConsole, so Mirror() leaves out everything that reached the device earlier.
    mirror_start_ = m_.ConsoleText().size();
  }

  machine::Arena& arena() { return m_.dos().Memory(); }

  // The characters of screen row (80 columns), trailing blanks cut.
  std::string Row(int row) {
    std::string s;
    for (int col = 0; col < 80; ++col)
      s += static_cast<char>(arena().ReadByte(kScreen, static_cast<Word>(2 * (row * 80 + col))));
    // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
    // "".
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  Byte AttrAt(int col, int row) {
    // A cell is the character byte followed by its attribute, hence the + 1: column 1 of row 1 is
    // read at 2 * 81 + 1 = 163.
    return arena().ReadByte(kScreen, static_cast<Word>(2 * (row * 80 + col) + 1));
  }
  ScreenPoint Cursor() {
    // The cursor word of page 0 holds the column in the low byte and the row in the high byte:
    // 0x0200 is column 0, row 2.
    Word pos = arena().ReadWord(kBiosData, 0x50);
    return ScreenPoint{static_cast<Byte>(pos & 0xFF), static_cast<Byte>(pos >> 8)};
  }
  // What reached the console device since Start.
  std::string Mirror() { return m_.ConsoleText().substr(mirror_start_); }

  testkit::TestMachine m_;
  std::size_t mirror_start_ = 0;
};

TEST_F(ConsoleTest, StartReadsTheScreenAndTakesOverBreak) {
  arena().WriteByte(kScreen, 1, 0x9E);  // blinking attribute under the cursor
  arena().WriteWord(kBiosData, 0x60, 0x0067);
  const FarPtr old1b = GetVector(0x1B);
  Start();
  EXPECT_EQ(ScreenMode, 3);
  EXPECT_EQ(ScreenColumns, 80);
  EXPECT_EQ(ScreenLastRow, 24);
  EXPECT_EQ(VideoSegment, kScreen);
  EXPECT_EQ(TextModeActive, 1);
  EXPECT_EQ(AdapterKind, Adapter::kVga);
  EXPECT_EQ(SnowAvoidance, 0);
  EXPECT_EQ(WindowBottomRight, (ScreenPoint{79, 24}));
  // 0x9E without the blink bit 0x80 is 0x1E.
  EXPECT_EQ(CurrentAttribute, 0x1E);
  EXPECT_EQ(arena().ReadWord(kBiosData, 0x60), 0x0607);
  EXPECT_GT(DelayCount, 0);
  EXPECT_EQ(Output.mode, FileMode::kOutput);
  EXPECT_EQ(Input.mode, FileMode::kInput);
  EXPECT_NE(GetVector(0x1B), old1b);

  ConsoleExit();
  EXPECT_EQ(GetVector(0x1B), old1b);
  EXPECT_EQ(ExitChain, nullptr);
}

TEST_F(ConsoleTest, SnowFreeRomText) {
  std::memcpy(arena().At(0xF000, 0xFFEA), "COMPAQ", 6);
  Start();
  EXPECT_EQ(SnowFreeRom, 1);
  // Spoiling the first signature by case alone means that only the Zenith text can satisfy the
  // next Start. Each change needs a new Start because the ROM test belongs to InitConsole.
  std::memcpy(arena().At(0xF000, 0xFFEA), "Compaq", 6);
  std::memcpy(arena().At(0xFB00, 0x0000), "Zenith", 6);
  Start();
  EXPECT_EQ(SnowFreeRom, 1);
  std::memcpy(arena().At(0xFB00, 0x0000), "ZENITH", 6);
  Start();
  EXPECT_EQ(SnowFreeRom, 0);
}

// The output path must behave the same with direct stores and through the BIOS.
class ConsoleWriteTest : public ConsoleTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    Start();
    // Must follow Start, since InitConsole switches direct writes on.
    DirectScreenWrites = GetParam() ? 1 : 0;
  }
};

TEST_P(ConsoleWriteTest, WrapsAtTheRightEdge) {
  ConsoleWriteLine(std::string(80, 'X') + "YZ");
  EXPECT_EQ(Row(0), std::string(80, 'X'));
  EXPECT_EQ(Row(1), "YZ");
  EXPECT_EQ(Cursor(), (ScreenPoint{0, 2}));
  // The first line end is not in the text: ConsoleWriteChar mirrors CR LF itself when the 80th
  // character wraps.
  EXPECT_EQ(Mirror(), std::string(80, 'X') + "\r\nYZ\r\n");
  EXPECT_EQ(AttrAt(1, 1), CurrentAttribute);

  // The CRT controller's cursor registers follow.
  m_.dos().OutPort(0x3D4, 0x0E);
  const Byte high = m_.dos().InPort(0x3D5);
  m_.dos().OutPort(0x3D4, 0x0F);
  const Byte low = m_.dos().InPort(0x3D5);
  // The registers count cells, not bytes: row 2, column 0 is cell 160.
  EXPECT_EQ((high << 8) | low, 2 * 80);
}

TEST_P(ConsoleWriteTest, ControlCharacters) {
  WriteText(Output, "\bA");  // BS at the left edge stays there
  EXPECT_EQ(Row(0), "A");
  WriteText(Output, "BC\b\bD\rE");
  // BS moves without erasing. B and C fill columns 1 and 2, two BS return to column 1, D replaces
  // B, and E after the CR replaces A, while C survives.
  EXPECT_EQ(Row(0), "EDC");
  EXPECT_EQ(Cursor(), (ScreenPoint{1, 0}));
  WriteText(Output, "\a");
  EXPECT_EQ(Cursor(), (ScreenPoint{1, 0}));
  WriteText(Output, "\n\x1B");
  // LF keeps column 1, so the ESC glyph lands there and leaves the cursor at column 2.
  EXPECT_EQ(Cursor(), (ScreenPoint{2, 1}));
  EXPECT_EQ(Row(1), " \x1B");
  EXPECT_EQ(Mirror(), "\bABC\b\bD\rE\a\n?");
  // The C1 controls (8-bit CSI and the like) are glyphs on the screen and
  // "?" in the mirror too; the bytes around them pass.
  WriteText(Output, "\x7F\x80\x9B" "2J\x9F\xA0\xE9");
  // The literal is split after \x9B because the hex escape would otherwise take in the digit 2.
  EXPECT_EQ(Row(1), " \x1B\x7F\x80\x9B" "2J\x9F\xA0\xE9");
  EXPECT_EQ(Mirror(), "\bABC\b\bD\rE\a\n????2J?\xA0\xE9");
}

TEST_P(ConsoleWriteTest, ScrollsAtTheBottomWithCurrentAttribute) {
  CurrentAttribute = 0x1E;
  ConsoleWriteLine("first");
  ConsoleWriteLine("second");
  // The two lines leave the cursor on row 2, and 22 line feeds bring it to row 24. The line end
  // after "last" then causes the only scroll.
  for (int i = 2; i < 24; ++i) WriteText(Output, "\n");
  ConsoleWriteLine("last");  // row 24
  EXPECT_EQ(Row(0), "second");
  EXPECT_EQ(Row(23), "last");
  EXPECT_EQ(Row(24), "");
  EXPECT_EQ(AttrAt(0, 24), 0x1E);
  EXPECT_EQ(AttrAt(79, 24), 0x1E);
  EXPECT_EQ(Cursor(), (ScreenPoint{0, 24}));
}

INSTANTIATE_TEST_SUITE_P(DirectAndBios, ConsoleWriteTest, ::testing::Bool());

TEST_F(ConsoleTest, MemoryScrollingMatchesTheBios) {
  Start();
  // In a text mode this makes ScrollWindow copy the cells itself instead of calling INT 10h.
  BiosScrolling = 0;
  CurrentAttribute = 0x2F;
  for (int i = 0; i < 25; ++i) ConsoleWriteLine("line " + std::to_string(i));
  EXPECT_EQ(Row(0), "line 1");
  EXPECT_EQ(Row(23), "line 24");
  EXPECT_EQ(Row(24), "");
  EXPECT_EQ(AttrAt(40, 24), 0x2F);
  BiosScrolling = 1;
}

TEST_F(ConsoleTest, PendingBreakShowsCtrlCAndRaisesInt23) {
  Start();
  Regs r;
  m_.dos().Interrupt(0x1B, r);
  EXPECT_EQ(BreakPending, 1);
  EXPECT_EQ(Row(0), "");  // nothing happens until the next write
  try {
    ConsoleWriteLine("x");
    FAIL() << "INT 23h did not halt";
  } catch (const machine::ProgramExit& e) {
    EXPECT_EQ(e.code, 255);
  }
  // The text and its line end come out before the break is acted on, so "^C" starts on row 1.
  EXPECT_EQ(Row(0), "x");
  EXPECT_EQ(Row(1), "^C");
  EXPECT_EQ(Mirror(), "x\r\n^C\r\n");
  EXPECT_EQ(BreakPending, 0);  // the exit step cleared it
}

TEST_F(ConsoleTest, BreakRecordingCanBeOff) {
  Start();
  BreakCheckEnabled = 0;
  Regs r;
  m_.dos().Interrupt(0x1B, r);
  ConsoleWriteLine("x");
  EXPECT_EQ(Mirror(), "x\r\n");
  BreakCheckEnabled = 1;
}

TEST_F(ConsoleTest, PendingIoErrorSuppressesOutput) {
  Start();
  SetIoError(5);
  ConsoleWriteLine("hidden");
  EXPECT_EQ(Row(0), "");
  EXPECT_EQ(Mirror(), "");
  // Reading the error also clears it, which is why the next line is written.
  EXPECT_EQ(PendingIoError(), 5);
  ConsoleWriteLine("shown");
  EXPECT_EQ(Row(0), "shown");
}

TEST_F(ConsoleTest, LongTextGoesOutInBufferLoads) {
  Start();
  // The first load of 128 characters ends at column 48 of row 1, so the cursor must carry over
  // correctly into the second load of 72.
  const std::string text(200, 'L');  // more than the 128-byte buffer
  ConsoleWriteLine(text);
  EXPECT_EQ(Row(0), std::string(80, 'L'));
  EXPECT_EQ(Row(2), std::string(40, 'L'));
  EXPECT_EQ(Mirror(),
            std::string(80, 'L') + "\r\n" + std::string(80, 'L') + "\r\n" + std::string(40, 'L') + "\r\n");
}

TEST_F(ConsoleTest, RefreshFollowsAModeAndPageLeftByAChild) {
  Start();
  arena().WriteByte(kBiosData, 0x49, 0x83);  // mode 3 asked with "keep memory"
  arena().WriteWord(kBiosData, 0x4E, 0x1000);
  RefreshConsole();
  EXPECT_EQ(ScreenMode, 3);
  // The page start is in bytes: 0x1000 / 16 = 0x100 paragraphs, added to 0xB800.
  EXPECT_EQ(VideoSegment, 0xB900);
  arena().WriteByte(kBiosData, 0x49, 0x13);
  RefreshConsole();
  EXPECT_EQ(TextModeActive, 0);
  arena().WriteByte(kBiosData, 0x49, 0x07);
  arena().WriteWord(kBiosData, 0x4E, 0);
  RefreshConsole();
  EXPECT_EQ(TextModeActive, 1);
  EXPECT_EQ(VideoSegment, 0xB000);
}

// A machine whose video BIOS answers the adapter questions as another
// adapter would, and that counts reads of the CRT status port.
class AdapterDos : public machine::DosWrapper {
 public:
  struct Answers {
    bool vga = false;       // INT 10h 1C00h gives AL = 1Ch
    bool mcga = false;      // INT 10h 1200h BL=32h gives AL = 12h
    bool ega_info = false;  // INT 10h 12h BL=10h answers
    Byte ega_mono = 0;      // ... with this BH
  };
  AdapterDos(machine::Dos& target, Answers answers) : DosWrapper(target), answers_(answers) {}

  // An adapter question whose answer is switched off returns with the registers untouched, as from
  // a BIOS that lacks the function. Other calls go to the wrapped machine.
  void Int10(Regs& r) override {
    if (r.ah() == 0x1C) {
      if (answers_.vga) r.set_al(0x1C);
    } else if (r.ah() == 0x12 && r.bl() == 0x32) {
      if (answers_.mcga) r.set_al(0x12);
    } else if (r.ah() == 0x12 && r.bl() == 0x10) {
      if (answers_.ega_info) {
        r.set_bh(answers_.ega_mono);
        r.cx = 0x0009;
      }
    } else {
      // Saved before the call because function 0Fh returns the column count in AH.
      const Byte function = r.ah();
      DosWrapper::Int10(r);
      // The screen's own measuring rewrites the row count; put ours over it.
      if (function == 0x0F && last_row >= 0) Memory().WriteByte(0x40, 0x84, static_cast<Byte>(last_row));
    }
  }
  Byte InPort(Word port) override {
    if (port == 0x3DA) ++status_reads;
    return DosWrapper::InPort(port);
  }

  int status_reads = 0;
  int last_row = -1;  ///< the byte at 0040:0084 after INT 10h 0Fh; -1: the machine's

 private:
  Answers answers_;
};

TEST_F(ConsoleTest, AdapterKindAndRowsFromTheVideoBios) {
  struct Case {
    const char* what;
    AdapterDos::Answers answers;
    Byte mode;
    Byte last_row;  // at 0040:0084
    Adapter adapter;
    Word screen_last_row;
    Word screen_mode;
  };
  // A row count other than 24 is accepted only on an EGA or VGA whose mono answer agrees with the
  // mode: 49 then gives mode 0x100 + 3 = 0x103. In the other cases 49 is ignored and the last row
  // stays 24.
  const Case cases[] = {
      {"VGA", {true, false, true, 0}, 3, 24, Adapter::kVga, 24, 3},
      {"VGA 50 lines", {true, false, true, 0}, 3, 49, Adapter::kVga, 49, 0x103},
      {"VGA, mono answer on colour", {true, false, true, 1}, 3, 49, Adapter::kVga, 24, 3},
      {"MCGA", {false, true, false, 0}, 3, 49, Adapter::kMcga, 24, 3},
      {"EGA 43 lines", {false, false, true, 0}, 3, 42, Adapter::kEga, 42, 0x103},
      {"EGA mono", {false, false, true, 1}, 7, 24, Adapter::kEga, 24, 7},
      {"CGA", {false, false, false, 0}, 3, 49, Adapter::kCga, 24, 3},
      {"MDA", {false, false, false, 0}, 7, 49, Adapter::kMonochrome, 24, 7},
  };
  for (const Case& c : cases) {
    AdapterDos dos(m_.dos(), c.answers);
    UseMachine(&dos);
    arena().WriteByte(kBiosData, 0x49, c.mode);
    dos.last_row = c.last_row;
    RefreshConsole();
    EXPECT_EQ(AdapterKind, c.adapter) << c.what;
    EXPECT_EQ(ScreenLastRow, c.screen_last_row) << c.what;
    EXPECT_EQ(ScreenMode, c.screen_mode) << c.what;
    EXPECT_EQ(SnowAvoidance, c.adapter == Adapter::kCga ? 1 : 0) << c.what;
  }
  // The wrappers live for one pass of the loop each, so the fixture's own machine is installed
  // again.
  UseMachine(&m_.dos());
}

TEST_F(ConsoleTest, DirectStoresWaitForRetraceOnlyOnACgaWithSnow) {
  struct Case {
    bool cga;
    bool compaq_rom;
    bool waits;
  };
  for (Case c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
    std::memcpy(arena().At(0xF000, 0xFFEA), c.compaq_rom ? "COMPAQ" : "      ", 6);
    AdapterDos dos(m_.dos(), AdapterDos::Answers{!c.cga, false, !c.cga, 0});
    UseMachine(&dos);
    // A full InitConsole is needed here, as RefreshConsole does not repeat the ROM test.
    InitConsole();
    // Drops reads made during the start step, leaving only those caused by the one character.
    dos.status_reads = 0;
    ConsoleWriteChar('S');
    EXPECT_EQ(dos.status_reads > 0, c.waits) << c.cga << c.compaq_rom;
    EXPECT_EQ(Row(0), "S");
    // Returns the cursor to column 0, so the next pass overwrites the same cell and row 0 still
    // reads "S", not "SS".
    ConsoleWriteChar('\r');
    UseMachine(&m_.dos());
  }
}

}  // namespace
}  // namespace support
