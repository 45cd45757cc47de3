#include "machine/host_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "tests/testkit/test_machine.h"

namespace machine {
namespace {

constexpr Word kBios = 0x40;

class HostScreenTest : public ::testing::Test {
 protected:
  Regs Video(Word ax, Word bx = 0, Word cx = 0, Word dx = 0) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    dos().Int10(r);
    return r;
  }
  Dos& dos() { return tm_.dos(); }
  Word Cell(int row, int col) { return dos().Memory().ReadWord(0xB800, static_cast<Word>((row * 80 + col) * 2)); }
  Word Cursor() { return Video(0x0300).dx; }
  std::string Row(int row, int cols) {
    std::string s;
    for (int c = 0; c < cols; ++c) s += static_cast<char>(Cell(row, c) & 0xFF);
    return s;
  }
  testkit::TestMachine tm_;
};

TEST_F(HostScreenTest, BootStateAndAdapterQueries) {
  const Arena& m = dos().Memory();
  EXPECT_EQ(m.ReadByte(kBios, 0x49), 3);
  EXPECT_EQ(m.ReadWord(kBios, 0x4A), 80);
  EXPECT_EQ(m.ReadWord(kBios, 0x4E), 0);
  EXPECT_EQ(m.ReadWord(kBios, 0x60), 0x0607);
  EXPECT_EQ(m.ReadByte(kBios, 0x62), 0);
  EXPECT_EQ(m.ReadWord(kBios, 0x63), 0x3D4);
  EXPECT_EQ(m.ReadByte(kBios, 0x84), 24);
  EXPECT_EQ(Video(0x0800).ax, 0x0720);  // a blank in attribute 07h under the cursor

  Regs r = Video(0x0F00);
  EXPECT_EQ(r.al(), 3);
  EXPECT_EQ(r.ah(), 80);
  EXPECT_EQ(r.bh(), 0);
  EXPECT_EQ(Video(0x1A00).al(), 0x1A);
  EXPECT_EQ(Video(0x1C00).al(), 0x1C);  // a VGA
  r = Video(0x1200, 0x0010, 0xFFFF);
  EXPECT_EQ(r.bh(), 0);  // colour
  EXPECT_NE(r.cx, 0xFFFF);
  EXPECT_EQ(Video(0x1200, 0x0032).al(), 0x12);
  r.ax = 0xFE00;
  r.es = 0xB800;
  r.di = 0;
  dos().Int10(r);
  EXPECT_EQ(r.es, 0xB800);  // no shadow buffer
}

TEST_F(HostScreenTest, CursorReachesBiosDataAndCrtRegisters) {
  Video(0x0200, 0, 0, 0x0A05);  // row 10, column 5
  EXPECT_EQ(Cursor(), 0x0A05);
  EXPECT_EQ(dos().Memory().ReadWord(kBios, 0x50), 0x0A05);
  dos().OutPort(0x3D4, 0x0E);
  const Word high = dos().InPort(0x3D5);
  dos().OutPort(0x3D4, 0x0F);
  EXPECT_EQ(high << 8 | dos().InPort(0x3D5), 10 * 80 + 5);
  dos().OutPort(0x3D4, 0x0A);  // a register written through the ports stays
  dos().OutPort(0x3D5, 0x2F);
  EXPECT_EQ(dos().InPort(0x3D5), 0x2F);
}

TEST_F(HostScreenTest, WriteReadAndScroll) {
  Video(0x0200, 0, 0, 0x0000);
  Video(0x0941, 0x001E, 3);  // "AAA" in attribute 1Eh; the cursor stays
  EXPECT_EQ(Cursor(), 0);
  EXPECT_EQ(Cell(0, 2), 0x1E41);
  EXPECT_EQ(Cell(0, 3), 0x0720);
  Video(0x0200, 0, 0, 0x0100);
  Video(0x0942, 0x0007, 1);

  Video(0x0601, 0x4F00, 0x0000, 0x184F);  // up one line over the screen, attribute 4Fh
  EXPECT_EQ(Cell(0, 0), 0x0742);
  EXPECT_EQ(Cell(24, 0), 0x4F20);
  Video(0x0702, 0x1700, 0x0000, 0x184F);  // down two lines
  EXPECT_EQ(Cell(0, 0), 0x1720);
  EXPECT_EQ(Cell(2, 0), 0x0742);
  Video(0x0600, 0x2000, 0x0000, 0x0101);  // 0 lines: clears the window only
  EXPECT_EQ(Cell(1, 1), 0x2020);
  EXPECT_EQ(Cell(2, 0), 0x0742);
}

TEST_F(HostScreenTest, TeletypeWrapsScrollsAndBacksUp) {
  Video(0x0200, 0, 0, 0x184E);  // bottom row, column 78
  Video(0x0E58);                // X at 78
  Video(0x0E59);                // Y at 79: wraps and scrolls
  EXPECT_EQ(Row(23, 80).substr(78), "XY");
  EXPECT_EQ(Cursor(), 0x1800);
  Video(0x0E08);  // backspace at the left edge stays
  EXPECT_EQ(Cursor(), 0x1800);
  Video(0x0E41);
  Video(0x0E07);  // the bell does not move the cursor
  EXPECT_EQ(Cursor(), 0x1801);
  Video(0x0E0D);
  EXPECT_EQ(Cursor(), 0x1800);
  Video(0x0E0A);  // line feed at the bottom scrolls again
  EXPECT_EQ(Row(22, 80).substr(78), "XY");
  EXPECT_EQ(Cursor(), 0x1800);
}

TEST_F(HostScreenTest, StatusPortAlternatesAndTicksFollowTheClock) {
  // A retrace wait: while bit 0 is set, then until bit 0 is set again.
  int reads = 0;
  while ((dos().InPort(0x3DA) & 1) && reads < 10) ++reads;
  while (!(dos().InPort(0x3DA) & 1) && reads < 10) ++reads;
  EXPECT_LT(reads, 4);

  const DWord first = dos().TickCount();
  usleep(120000);
  const DWord later = dos().TickCount();
  EXPECT_GE(later - first, 1u);
  EXPECT_LE(later - first, 4u);
  const Arena& m = dos().Memory();
  EXPECT_EQ(m.ReadWord(kBios, 0x6C) | DWord{m.ReadWord(kBios, 0x6E)} << 16, later);
}

TEST(HostScreenConsoleTest, MirrorAppendsToTheConsoleFile) {
  testkit::TempDir dir;
  const std::string file = dir.Join("screen.txt");
  testkit::WriteHostFile(file, "before\n");
  testkit::TestMachine tm({.console = file});
  tm.dos().ConsoleOut("one\r\n");
  EXPECT_EQ(testkit::ReadHostFile(file), "before\n");  // gathered until a flush
  tm.dos().ConsoleOut("\b\a");
  EXPECT_EQ(tm.ConsoleText(), "before\none\r\n\b\a");
  tm.dos().ConsoleOut(std::string(HostScreen::kFlushThreshold + 1, 'z'));  // a big batch goes at once
  EXPECT_EQ(testkit::ReadHostFile(file).size(), 14 + HostScreen::kFlushThreshold + 1);
}

// A terminal as the console: its size, read again at every 0Fh, capped to
// what 32 KiB of screen hold.
TEST(HostScreenConsoleTest, TerminalSizeIsFollowed) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  struct winsize ws {};
  ws.ws_col = 132;
  ws.ws_row = 43;
  ASSERT_EQ(ioctl(master, TIOCSWINSZ, &ws), 0);

  testkit::TestMachine tm({.console = slave});
  Regs r;
  r.ax = 0x0F00;
  tm.dos().Int10(r);
  EXPECT_EQ(r.ah(), 132);
  EXPECT_EQ(tm.dos().Memory().ReadByte(kBios, 0x84), 42);

  ws.ws_col = 300;
  ws.ws_row = 100;
  ASSERT_EQ(ioctl(master, TIOCSWINSZ, &ws), 0);
  r.ax = 0x0F00;
  tm.dos().Int10(r);
  EXPECT_EQ(r.ah(), 255);
  const int rows = tm.dos().Memory().ReadByte(kBios, 0x84) + 1;
  EXPECT_LE(255 * rows * 2, 0x8000);
  EXPECT_EQ(rows, 0x8000 / (2 * 255));
  close(master);
}

}  // namespace
}  // namespace machine
