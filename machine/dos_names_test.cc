#include "machine/dos_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>


#include "machine/dos_attrib.h"
#include "machine/dos_stamp.h"

namespace machine {
namespace {

TEST(DosNamesTest, PatternTable) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"A1.ARC", "*.ARC", true},
      {"a1.arc", "*.ARC", true},       // case-insensitive
      {"A1.ARCX", "*.ARC", false},
      {"A1", "*.*", true},             // also a name without a dot
      {".profile", "*.*", true},
      {"A1", "*", true},               // * alone: names without extension
      {"A1.ARC", "*", false},
      {"A1.ARC", "A*", false},
      {"A1.ARC", "A*.*", true},
      {"B1.ARC", "A*.*", false},
      {"X.TAR.ARC", "*.ARC", true},    // split at the last dot
      {"X.TAR.ARC", "X.*", false},    // the base is "X.TAR"
      {"X.TAR.ARC", "X*.*", true},
      {"X.TAR.ARC", "X.TAR", false},
      {"AB.ARC", "A?.ARC", true},
      {"A.ARC", "A?.ARC", true},       // ? matches nothing at the end of its part
      {"ABC.ARC", "A?.ARC", false},
      {"AB", "?B", true},
      {"B", "?B", false},              // ? in the middle needs a character
      {"A.AR", "A.AR?", true},
      {"A.ARC", "A.*C", true},
      {"A.ARC", "A.*B", false},
      {"LONGNAMEFILE.ARC", "LONG*.ARC", true},
      {".", "*.*", true},
      {"..", "*", true},
      {".", "A*", false},
      {"A1.ARC", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
  }
}

TEST(DosNamesTest, Visibility) {
  for (const char* name : {"A.ARC", "long name", "x+y", "a,b", "semi;", "q?", "st*r", "br[a]", "p|q", "c:d",
                           "back\\slash", "sl/ash", "quo\"te", "lt<", "eq=", "gt>", "", "tab\tx", "del\x7f"}) {
    EXPECT_EQ(IsVisibleName(name), std::string_view(name) == "A.ARC") << name;
  }
  EXPECT_TRUE(IsVisibleName("Ünïcode-name_(1)~&'!@#$%^.arc"));
  EXPECT_TRUE(IsVisibleName(".hidden"));
}

TEST(DosNamesTest, CaseFolding) {
  EXPECT_EQ(UpperAscii("arcstodo.$$$"), "ARCSTODO.$$$");
  EXPECT_EQ(UpperAscii("\xc3\xa4x"), "\xc3\xa4X");  // bytes beyond ASCII unchanged
  EXPECT_EQ(LowerAscii("MiXeD.ArC"), "mixed.arc");
}

TEST(DosAttribTest, ParseAndFormat) {
  using namespace std::string_view_literals;
  EXPECT_EQ(ParseDosAttrib("0x20"), Word{0x20});
  EXPECT_EQ(ParseDosAttrib("0x22\0"sv), Word{0x22});  // with the trailing NUL of other writers
  EXPECT_EQ(ParseDosAttrib("0X2"), Word{0x2});
  EXPECT_EQ(ParseDosAttrib("0x2A"), Word{0x2A});
  for (std::string_view bad : {""sv, "0x"sv, "20"sv, "0x2g"sv, "0x20\0\0"sv, "\x01\x00\x00\x00"sv, "0x123456789"sv}) {
    EXPECT_FALSE(ParseDosAttrib(bad).has_value()) << bad;
  }
  EXPECT_EQ(FormatDosAttrib(0x2A), "0x2a");
  EXPECT_EQ(FormatDosAttrib(0), "0x0");
}

TEST(DosStampTest, LocalTimeRoundTripAndClamping) {
  std::tm tm{};
  tm.tm_year = 1995 - 1900;
  tm.tm_mon = 6;
  tm.tm_mday = 14;
  tm.tm_hour = 13;
  tm.tm_min = 45;
  tm.tm_sec = 59;  // odd seconds are halved down
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  DosStamp s = StampFromTime(t);
  EXPECT_EQ(s.date, ((1995 - 1980) << 9) | (7 << 5) | 14);
  EXPECT_EQ(s.time, (13 << 11) | (45 << 5) | 29);
  std::time_t back = 0;
  ASSERT_TRUE(TimeFromStamp(s, &back));
  EXPECT_EQ(back, t - 1);

  EXPECT_EQ(StampFromTime(0), (DosStamp{0, (0 << 9) | (1 << 5) | 1}));  // 1970 gives 1980-01-01 00:00
  tm = {};
  tm.tm_year = 2200 - 1900;
  tm.tm_mday = 1;
  tm.tm_isdst = -1;
  EXPECT_EQ(StampFromTime(std::mktime(&tm)),
            (DosStamp{(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31}));
}

TEST(DosStampTest, LocalTimeAcrossTheChangeToSummerTime) {
  // Central European rules given in TZ itself, so no zone file is needed:
  // at 02:00 on the last Sunday of March the clocks go to 03:00.
  const char* old = std::getenv("TZ");
  const std::string saved = old != nullptr ? old : "";
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  auto stamp = [](int year, int month, int day, int hour, int minute, int second) {
    return DosStamp{static_cast<Word>((hour << 11) | (minute << 5) | (second / 2)),
                    static_cast<Word>(((year - 1980) << 9) | (month << 5) | day)};
  };
  struct Case {
    DosStamp stamp;
    std::time_t utc;
  };
  const Case cases[] = {
      {stamp(2021, 1, 15, 12, 0, 0), 1610708400},   // winter: an hour ahead
      {stamp(2021, 7, 1, 12, 0, 0), 1625133600},    // summer: two hours ahead
      {stamp(2021, 3, 28, 1, 59, 58), 1616893198},  // the last winter second
      {stamp(2021, 3, 28, 3, 0, 0), 1616893200},    // the first summer second
      // Skipped by the clocks: read on the clock before the change, i.e.
      // 03:30 summer time, whatever the C library's mktime makes of it.
      {stamp(2021, 3, 28, 2, 30, 0), 1616895000},
  };
  for (const Case& c : cases) {
    std::time_t t = 0;
    EXPECT_TRUE(TimeFromStamp(c.stamp, &t));
    EXPECT_EQ(t, c.utc) << "stamp " << c.stamp.date << " " << c.stamp.time;
  }
  if (old != nullptr) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace machine
