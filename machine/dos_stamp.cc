#include "machine/dos_stamp.h"

namespace machine {
namespace {

constexpr DosStamp Pack(int year, int month, int day, int hour, int minute, int second) {
  return DosStamp{static_cast<Word>((hour << 11) | (minute << 5) | (second / 2)),
                  static_cast<Word>(((year - 1980) << 9) | (month << 5) | day)};
}

}  // namespace

DosStamp StampFromTime(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return Pack(1980, 1, 1, 0, 0, 0);
  const int year = tm.tm_year + 1900;
  if (year < 1980) return Pack(1980, 1, 1, 0, 0, 0);
  if (year > 2107) return Pack(2107, 12, 31, 23, 59, 58);
  // A leap second (60) still fits the 5-bit field as 30.
  return Pack(year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

bool TimeFromStamp(DosStamp stamp, std::time_t* t) {
  std::tm tm{};
  tm.tm_year = 1980 + (stamp.date >> 9) - 1900;
  tm.tm_mon = ((stamp.date >> 5) & 0x0F) - 1;
  tm.tm_mday = stamp.date & 0x1F;
  tm.tm_hour = stamp.time >> 11;
  tm.tm_min = (stamp.time >> 5) & 0x3F;
  tm.tm_sec = (stamp.time & 0x1F) * 2;
  tm.tm_isdst = -1;
  std::tm asked = tm;
  std::time_t r = std::mktime(&tm);
  if (r == static_cast<std::time_t>(-1)) return false;
  // A wall time the clocks skipped (the hour of a change to summer time) is
  // read on the clock before the change, and comes out that much later: C
  // libraries differ there, and one that reads it on the clock after the
  // change gives a time that shows earlier than asked.
  const std::time_t shows = timegm(&tm);
  const std::time_t wanted = timegm(&asked);
  if (shows != static_cast<std::time_t>(-1) && wanted != static_cast<std::time_t>(-1) && shows < wanted) {
    r += wanted - shows;
  }
  *t = r;
  return true;
}

}  // namespace machine
