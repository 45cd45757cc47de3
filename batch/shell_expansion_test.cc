#include "batch/shell_expansion.h"

#include <gtest/gtest.h>

namespace batch {
namespace {

// The orders the shells sort their matches in: byte order under
// LC_COLLATE=C, and the case-folded dictionary order of the common locales
// (with or without punctuation), which this host may not have installed.
TEST(SortedPrefixTest, AcceptsEveryOrderAShellSortsIn) {
  struct Case {
    std::vector<std::string> names;
    std::size_t prefix;
  } cases[] = {
      {{}, 0},
      {{"A1.ARC"}, 1},
      {{"1991", "A1.ARC", "B2.ARC", "a3.arc"}, 4},  // byte order: upper case first
      {{"1991", "A1.ARC", "a3.arc", "B2.ARC"}, 4},  // dictionary order: case folded
      {{"x~y.arc", "xz.arc"}, 2},                   // punctuation passed over
      {{"GA0001.ARC", "FILE_ID.DIZ"}, 1},           // after the pattern in no order
      {{"A1.ARC", "A1.ARC"}, 1},                     // a shell lists a name once
      {{"A1.ARC", "B2.ARC", "A1.ARC", "C3.ARC"}, 2}, // a member named after the matches
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.empty() ? "(none)" : c.names[0]);
    EXPECT_EQ(SortedPrefix(c.names), c.prefix);
  }
}

TEST(ShownHostNameTest, ControlCharactersBecomeQuestionMarks) {
  EXPECT_EQ(ShownHostName("a\tb\x1b[2J\x7f\x9b.ARC"), "a?b?[2J??.ARC");
  EXPECT_EQ(ShownHostName("with space.arc"), "with space.arc");
}

}  // namespace
}  // namespace batch
