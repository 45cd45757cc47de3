// The BIOS video services, the CRT controller ports, the tick count and the
// console device that mirrors the screen.
//
// The screen is a colour VGA in text mode 3: 80 x 25, or the size of the
// terminal when the console device is one (read again at every INT 10h
// function 0Fh), capped so that a page fits the 32 KiB at B800:0000. The
// BIOS data area at 0040:0000 holds the mode, columns, page size and start,
// cursor positions and shape, active page, CRT port, tick count and last row.
// No adapter other than a VGA, no snow and no retrace timing is modelled.
//
// The console device gets what ConsoleOut gathers: the file named by
// DOS_CONSOLE (appended to, created if missing), else the controlling
// terminal, else standard error; never standard output.
#ifndef ARCSWEEP_MACHINE_HOST_SCREEN_H_
#define ARCSWEEP_MACHINE_HOST_SCREEN_H_

#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "machine/arena.h"
#include "machine/boot_config.h"
#include "machine/types.h"

namespace machine {

class HostScreen {
 public:
  static constexpr Word kBiosData = 0x0040;
  static constexpr Word kTextSegment = 0xB800;
  static constexpr DWord kTextBytes = 0x8000;
  static constexpr Byte kTextMode = 3;
  static constexpr std::size_t kFlushThreshold = 4096;

  /// Opens the console device and fills the BIOS data area and a blank
  /// screen (attribute 07h, cursor at the top left) in arena, which must
  /// outlive this.
  HostScreen(const BootConfig& config, Arena& arena);
  ~HostScreen();
  HostScreen(const HostScreen&) = delete;
  HostScreen& operator=(const HostScreen&) = delete;

  /// INT 10h: functions 01h, 02h, 03h, 06h, 07h, 08h, 09h, 0Ah, 0Eh, 0Fh,
  /// 12h (BL 10h, 32h), 1Ah, 1Ch, FEh; others leave the registers alone.
  void Int10(Regs& regs);
  /// Ports 3D4h/3D5h (CRT index and data) and 3DAh (status, alternating
  /// between retrace and display so that every wait ends at once); 0FFh for
  /// ports nothing answers.
  Byte InPort(Word port);
  void OutPort(Word port, Byte value);
  /// Ticks (18.2 a second) since midnight at boot plus the monotonic time
  /// since; also stored at 0040:006C.
  DWord TickCount();

  /// Gathers chars for the console device; writes them out past kFlushThreshold.
  void ConsoleOut(std::string_view chars);
  /// Writes out what was gathered.
  void ConsoleFlush();

  /// Columns and rows of the screen as last measured.
  Word columns() const { return columns_; }
  Word rows() const { return rows_; }

 private:
  void Measure();
  Word PageStart(Byte page) const;
  bool PageValid(Byte page) const;
  void SetCursor(Byte page, Byte column, Byte row);
  void Scroll(bool up, Byte lines, Byte attr, Byte top, Byte left, Byte bottom, Byte right);
  void Teletype(Byte c);

  Arena& arena_;
  int console_fd_ = -1;
  bool owns_fd_ = false;
  /// Whether the console is a terminal: what an open descriptor refers to
  /// never changes, so it is asked once and not at every size check.
  bool console_tty_ = false;
  std::string pending_;
  Word columns_ = 80;
  Word rows_ = 25;
  Byte crt_index_ = 0;
  std::array<Byte, 0x20> crt_regs_{};
  bool in_retrace_ = false;
  std::chrono::steady_clock::time_point boot_time_;
  DWord boot_ticks_ = 0;
};

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_HOST_SCREEN_H_
