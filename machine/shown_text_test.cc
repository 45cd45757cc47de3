#include "machine/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace machine {
namespace {

// Every byte a terminal could take as a command shows as '?'; the rest,
// printable ASCII and the upper half from A0h on (code page 437 letters,
// UTF-8 lead bytes), pass as they are.
TEST(ShownTextTest, ControlBytesOfBothHalvesShowAsQuestionMarks) {
  const struct {
    const char* what;
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain", "README.TXT", "README.TXT"},
      {"cursor up and erase line", "\x1b[1A\x1b[2K\rX", "?[1A?[2K?X"},
      {"a window title ended by BEL", "\x1b]0;owned\x07", "?]0;owned?"},
      {"NUL, tab, line feed and DEL", std::string("a\0b\tc\nd\x7f", 8), "a?b?c?d?"},
      {"8-bit CSI and OSC", "\x9b" "2J\x9d" "0;x\x9c", "?2J?0;x?"},
      {"CSI as UTF-8", "\xc2\x9b" "2J", "\xc2?2J"},
      {"the first and last C1 bytes", "\x80\x9f", "??"},
      {"above the C1 range", "\xa0\xe9\xff", "\xa0\xe9\xff"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ShownText(c.text), c.shown);
  }
}

}  // namespace
}  // namespace machine
