/*
 * Keeps a colour text screen in emulated memory and, separately, buffers text for the host's
 * console. The BIOS data area and the text segment in the arena hold the screen's state, which
 * Int10, Teletype and Scroll read afresh on each call. Measure sets columns_ and rows_, on which
 * the cell arithmetic depends, so it has to run before characters are placed. SetCursor ties the
 * BIOS cursor words to the CRT registers that InPort returns. Console text never touches the
 * cells: it gathers in pending_ until ConsoleFlush writes it out.
 */
#include "machine/host_screen.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace machine {

namespace {

// BIOS data area offsets.
constexpr Word kEquipment = 0x10;
constexpr Word kMode = 0x49;
constexpr Word kColumns = 0x4A;
constexpr Word kPageSize = 0x4C;
constexpr Word kPageStart = 0x4E;
// One word per page, with the column in the low byte and the row in the high byte.
constexpr Word kCursors = 0x50;
constexpr Word kCursorShape = 0x60;
constexpr Word kActivePage = 0x62;
constexpr Word kCrtPort = 0x63;
// A double word, low half first; TickCount writes it as two words.
constexpr Word kTicks = 0x6C;
constexpr Word kMidnight = 0x70;
constexpr Word kLastRow = 0x84;
constexpr Word kCharHeight = 0x85;

constexpr Word kCrtIndexPort = 0x3D4;
constexpr Word kCrtDataPort = 0x3D5;
constexpr Word kStatusPort = 0x3DA;
constexpr Byte kCursorHigh = 0x0E;
constexpr Byte kCursorLow = 0x0F;
constexpr Byte kMaxPages = 8;
// A space in the low byte and attribute 7 in the high byte, the order in which a cell lies in
// memory.
constexpr Word kBlank = 0x0720;

constexpr DWord kTicksPerDay = 0x1800B0;
constexpr std::uint64_t kTickHz = 1193182;  // PIT clock; one tick per 65536 periods

// Tries the configured file, then the terminal, then standard error. Only the last is not owned,
// so the destructor leaves it open.
int OpenConsole(const std::string& path, bool* owned) {
  *owned = true;
  if (!path.empty()) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) return fd;
  }
  int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) return fd;
  *owned = false;
  return STDERR_FILENO;
}

}  // namespace

HostScreen::HostScreen(const BootConfig& config, Arena& arena)
    : arena_(arena), boot_time_(std::chrono::steady_clock::now()) {
  console_fd_ = OpenConsole(config.console_path, &owns_fd_);
  console_tty_ = isatty(console_fd_) != 0;
  // ConsoleOut leaves at most kFlushThreshold bytes waiting, so a further piece up to that size
  // fits without reallocation.
  pending_.reserve(2 * kFlushThreshold);

  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  const std::uint64_t seconds = local.tm_hour * 3600u + local.tm_min * 60u + local.tm_sec;
  // Local time since midnight in ticks: noon is 43200 s, giving 43200 * 1193182 / 65536 = 786521.
  // The remainder matters for a leap second, when 86400 s gives 1573042 and wraps to 2.
  boot_ticks_ = static_cast<DWord>(seconds * kTickHz / 65536 % kTicksPerDay);

  arena_.WriteWord(kBiosData, kEquipment, 0x0021);  // 80-column colour display, a diskette drive
  arena_.WriteByte(kBiosData, kMode, kTextMode);
  arena_.WriteWord(kBiosData, kPageStart, 0);
  arena_.WriteWord(kBiosData, kCursorShape, 0x0607);
  arena_.WriteByte(kBiosData, kActivePage, 0);
  arena_.WriteWord(kBiosData, kCrtPort, kCrtIndexPort);
  arena_.WriteWord(kBiosData, kCharHeight, 16);
  // The same start and end lines as the cursor shape word 0x0607 above.
  crt_regs_[0x0A] = 0x06;
  crt_regs_[0x0B] = 0x07;
  // Through a plain pointer, so that the loop is vectorised: word by word
  // through the arena it was a sixth of a start's instructions.
  arena_.Populate(Arena::Linear(kTextSegment, 0), kTextBytes);
  Byte* text = arena_.At(kTextSegment, 0);
  for (DWord i = 0; i < kTextBytes; i += 2) {
    text[i] = static_cast<Byte>(kBlank & 0xFF);
    text[i + 1] = static_cast<Byte>(kBlank >> 8);
  }
  Measure();
  TickCount();
}

HostScreen::~HostScreen() {
  // Text still waiting needs the descriptor, so the flush comes before the close.
  ConsoleFlush();
  if (owns_fd_) close(console_fd_);
}

// Takes the terminal's size when the console is one, else 80 x 25, capped
// to what a byte of columns, a byte of last row and 32 KiB of page hold.
void HostScreen::Measure() {
  Word columns = 80, rows = 25;
  struct winsize ws {};
  if (console_tty_ && ioctl(console_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 &&
      ws.ws_row > 0) {
    columns = std::min<Word>(ws.ws_col, 255);
    // 256 rows still leave a last row of 255. At 255 columns a row takes 510 bytes, so 32 KiB
    // holds 64 rows.
    rows = std::min<Word>({ws.ws_row, 256, static_cast<Word>(kTextBytes / (2 * columns))});
  }
  columns_ = columns;
  rows_ = rows;
  const DWord bytes = DWord{columns} * rows * 2;
  // 80 x 25 needs 4000 bytes and gets a 4096-byte page; 132 x 50 needs 13200 and gets 16384.
  const DWord page = std::min<DWord>((bytes + 0xFFF) & ~DWord{0xFFF}, kTextBytes);  // 4 KiB steps
  arena_.WriteWord(kBiosData, kColumns, columns);
  arena_.WriteWord(kBiosData, kPageSize, static_cast<Word>(page));
  arena_.WriteByte(kBiosData, kLastRow, static_cast<Byte>(rows - 1));
  // The size may have shrunk, so every page's cursor is pulled back inside it.
  for (Byte p = 0; p < kMaxPages; ++p) {
    const Word pos = arena_.ReadWord(kBiosData, static_cast<Word>(kCursors + 2 * p));
    const Byte col = std::min<Byte>(pos & 0xFF, static_cast<Byte>(columns - 1));
    const Byte row = std::min<Byte>(pos >> 8, static_cast<Byte>(rows - 1));
    arena_.WriteWord(kBiosData, static_cast<Word>(kCursors + 2 * p), static_cast<Word>(row << 8 | col));
  }
}

Word HostScreen::PageStart(Byte page) const {
  return static_cast<Word>(page * arena_.ReadWord(kBiosData, kPageSize));
}

// The whole page has to lie within the text memory. At 80 x 25, page 7 starts at 28672 and ends at
// 32672, so all eight fit.
bool HostScreen::PageValid(Byte page) const {
  return page < kMaxPages &&
         DWord{PageStart(page)} + DWord{columns_} * rows_ * 2 <= kTextBytes;
}

// Each page remembers its own cursor, but the CRT registers follow only the active one. They count
// cells, not bytes, hence the halved page start: column 10 of row 5 at 80 columns is cell 410, or
// 0x01 and 0x9A.
void HostScreen::SetCursor(Byte page, Byte column, Byte row) {
  if (page >= kMaxPages) return;
  arena_.WriteWord(kBiosData, static_cast<Word>(kCursors + 2 * page), static_cast<Word>(row << 8 | column));
  if (page != arena_.ReadByte(kBiosData, kActivePage)) return;
  const Word linear =
      static_cast<Word>(row * columns_ + column + arena_.ReadWord(kBiosData, kPageStart) / 2);
  crt_regs_[kCursorHigh] = static_cast<Byte>(linear >> 8);
  crt_regs_[kCursorLow] = static_cast<Byte>(linear & 0xFF);
}

// Scrolls the window by lines (0, or more than the window: clears it),
// filling the freed lines with blanks in attr.
void HostScreen::Scroll(bool up, Byte lines, Byte attr, Byte top, Byte left, Byte bottom, Byte right) {
  const Byte page = arena_.ReadByte(kBiosData, kActivePage);
  if (!PageValid(page)) return;
  bottom = std::min<Byte>(bottom, static_cast<Byte>(rows_ - 1));
  right = std::min<Byte>(right, static_cast<Byte>(columns_ - 1));
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  const int n = (lines == 0 || lines > height) ? height : lines;
  const DWord base = Arena::Linear(kTextSegment, PageStart(page));
  const DWord width = DWord(right - left + 1) * 2;
  auto row_at = [&](int r) { return base + (DWord(r) * columns_ + left) * 2; };
  // Rows are handled from the edge the text moves towards, so each source row is read before it is
  // overwritten. Scrolling rows 0 to 24 up by one copies rows 1 to 24 to 0 to 23, then blanks row
  // 24. With n equal to height nothing is copied.
  for (int i = 0; i < height; ++i) {
    const int dest = up ? top + i : bottom - i;
    const int src = up ? dest + n : dest - n;
    if (i + n < height) {
      arena_.Move(row_at(dest), row_at(src), width);
    } else {
      for (DWord c = 0; c < width; c += 2) {
        arena_.At(row_at(dest) + c)[0] = ' ';
        arena_.At(row_at(dest) + c)[1] = attr;
      }
    }
  }
}

void HostScreen::Teletype(Byte c) {
  const Byte page = arena_.ReadByte(kBiosData, kActivePage);
  if (!PageValid(page)) return;
  const Word pos = arena_.ReadWord(kBiosData, static_cast<Word>(kCursors + 2 * page));
  int col = pos & 0xFF, row = pos >> 8;
  const DWord base = Arena::Linear(kTextSegment, PageStart(page));
  auto cell = [&](int r, int k) { return arena_.At(base + (DWord(r) * columns_ + k) * 2); };
  bool line_feed = false;
  switch (c) {
    case 7:
      return;  // the bell: no sound is modelled, the cursor stays
    case 8:
      // Only the cursor moves; the character stays, and column 0 does not go back to the row
      // above.
      if (col > 0) --col;
      break;
    case 10:
      line_feed = true;
      break;
    case 13:
      col = 0;
      break;
    default:
      // The attribute byte is left as it was, so text takes on the colour already in the cell.
      cell(row, col)[0] = c;
      if (++col >= columns_) {
        col = 0;
        line_feed = true;
      }
      break;
  }
  // A line feed keeps the column, while a full row has already reset it to 0. Past the last row
  // the cursor stays there and the text scrolls instead, the new line taking the attribute found
  // at the cursor.
  if (line_feed && ++row >= rows_) {
    row = rows_ - 1;
    Scroll(true, 1, cell(row, col)[1], 0, 0, static_cast<Byte>(rows_ - 1),
           static_cast<Byte>(columns_ - 1));
  }
  SetCursor(page, static_cast<Byte>(col), static_cast<Byte>(row));
}

// Every call first refreshes the tick words in the BIOS data area. Functions not handled leave the
// registers unchanged.
void HostScreen::Int10(Regs& r) {
  TickCount();
  const Byte page = r.bh();
  switch (r.ah()) {
    case 0x01:
      arena_.WriteWord(kBiosData, kCursorShape, r.cx);
      crt_regs_[0x0A] = r.ch();
      crt_regs_[0x0B] = r.cl();
      return;
    case 0x02:
      SetCursor(page, r.dl(), r.dh());
      return;
    case 0x03:
      if (page >= kMaxPages) return;
      r.dx = arena_.ReadWord(kBiosData, static_cast<Word>(kCursors + 2 * page));
      r.cx = arena_.ReadWord(kBiosData, kCursorShape);
      return;
    case 0x06:
    case 0x07:
      // BH is the fill attribute here, not a page; Scroll works on the active page.
      Scroll(r.ah() == 0x06, r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
      return;
    case 0x08:
    case 0x09:
    case 0x0A: {
      if (!PageValid(page)) return;
      const Word pos = arena_.ReadWord(kBiosData, static_cast<Word>(kCursors + 2 * page));
      DWord at = PageStart(page) + (DWord(pos >> 8) * columns_ + (pos & 0xFF)) * 2;
      if (r.ah() == 0x08) {
        r.ax = arena_.ReadWord(kTextSegment, static_cast<Word>(at));
        return;
      }
      const DWord end = PageStart(page) + DWord{columns_} * rows_ * 2;
      // The run carries on into following rows but stops at the end of the page, however large CX
      // is. The cursor does not move, and 0x0A leaves the attributes alone.
      for (Word i = 0; i < r.cx && at < end; ++i, at += 2) {
        arena_.WriteByte(kTextSegment, static_cast<Word>(at), r.al());
        if (r.ah() == 0x09) arena_.WriteByte(kTextSegment, static_cast<Word>(at + 1), r.bl());
      }
      return;
    }
    case 0x0E:
      Teletype(r.al());
      return;
    case 0x0F:
      // Measured again here, so a program asking for the mode sees a terminal resized since the
      // last measurement.
      Measure();
      r.set_al(arena_.ReadByte(kBiosData, kMode));
      r.set_ah(static_cast<Byte>(columns_));
      r.set_bh(arena_.ReadByte(kBiosData, kActivePage));
      return;
    case 0x12:
      if (r.bl() == 0x10) {  // EGA/VGA information: colour, 256 KiB
        r.set_bh(0);
        r.set_bl(3);
        r.set_ch(0);
        r.set_cl(9);
      } else if (r.bl() == 0x32) {  // video addressing: supported
        r.set_al(0x12);
      }
      return;
    case 0x1A:
      if (r.al() == 0x00) {  // display combination: VGA with colour display
        r.set_al(0x1A);
        r.bx = 0x0008;
      }
      return;
    case 0x1C:
      r.set_al(0x1C);  // video state save and restore is there, as on a VGA
      return;
    case 0xFE:
      return;  // no shadow buffer: ES:DI stays the screen
    default:
      return;
  }
}

Byte HostScreen::InPort(Word port) {
  switch (port) {
    case kCrtIndexPort:
      return crt_index_;
    case kCrtDataPort:
      return crt_index_ < crt_regs_.size() ? crt_regs_[crt_index_] : 0xFF;
    case kStatusPort:
      // The status flips on each read, so a loop waiting for either state ends after at most two
      // reads.
      in_retrace_ = !in_retrace_;
      return in_retrace_ ? 0x09 : 0x00;
    default:
      return 0xFF;
  }
}

// The index has to be written before the data. Values are only stored for reading back: the BIOS
// cursor words and the screen do not follow.
void HostScreen::OutPort(Word port, Byte value) {
  if (port == kCrtIndexPort) {
    crt_index_ = value;
  } else if (port == kCrtDataPort && crt_index_ < crt_regs_.size()) {
    crt_regs_[crt_index_] = value;
  }
}

// Adds the ticks since start to those at boot, on a steady clock that changes to the host's time
// do not disturb. Ten seconds add 182 ticks.
DWord HostScreen::TickCount() {
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - boot_time_);
  const std::uint64_t ticks =
      boot_ticks_ + static_cast<std::uint64_t>(elapsed.count()) * kTickHz / (65536ull * 1000000ull);
  const DWord now = static_cast<DWord>(ticks % kTicksPerDay);
  // A count below the stored one means the day has wrapped, so this comparison must come before
  // the words are overwritten.
  if (now < arena_.ReadWord(kBiosData, kTicks) + (DWord{arena_.ReadWord(kBiosData, kTicks + 2)} << 16)) {
    arena_.WriteByte(kBiosData, kMidnight, 1);
  }
  arena_.WriteWord(kBiosData, kTicks, static_cast<Word>(now & 0xFFFF));
  arena_.WriteWord(kBiosData, static_cast<Word>(kTicks + 2), static_cast<Word>(now >> 16));
  return now;
}

void HostScreen::ConsoleOut(std::string_view chars) {
  pending_.append(chars);
  if (pending_.size() > kFlushThreshold) ConsoleFlush();
}

void HostScreen::ConsoleFlush() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    ssize_t n = write(console_fd_, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the screen has no failure path: what cannot be written is dropped
    // A write may take only part of the text; the loop goes on from there.
    done += static_cast<std::size_t>(n);
  }
  // Cleared after a failure too, so a dead console cannot make the buffer grow.
  pending_.clear();
}

}  // namespace machine
