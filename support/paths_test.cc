/*
 * Holds the path functions to tables of exact results, and the byte search to positions in memory.
 * The extension, directory and backslash tests work on text alone and build no machine. The
 * ExpandPath tests make a TestMachine current with UseMachine before StartRuntime, because the
 * answer depends on its current directories. The search tests share a fixture that places bytes in
 * the machine's memory and passes their far addresses.
 */
#include "support/paths.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/arena.h"
#include "support/runtime.h"
#include "tests/testkit/test_machine.h"

namespace support {
namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(ApplyExtensionTest, ReplacesOnlyAnExtensionOfTheLastName) {
  // In "DIR.X\A*" the last dot is at 4 and a "\" follows at 6, so ".ARC" is appended; "A*." keeps
  // its dot and gains just the three letters.
  const TextCase cases[] = {
      {"A*", "A*.ARC"},
      {"A*.BAK", "A*.ARC"},
      {"A*.", "A*.ARC"},
      {"A.B.C", "A.B.ARC"},
      {"..\\A*", "..\\A*.ARC"},
      {"DIR.X\\A*", "DIR.X\\A*.ARC"},
      {"", ".ARC"},
      {"C:\\X.Y\\A.B", "C:\\X.Y\\A.ARC"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(ApplyExtension(c.input, "ARC").str(), c.expected) << c.input;
  }
}

TEST(ApplyExtensionTest, ResultIsCutAt255) {
  // 254 characters and the dot fill the text, which leaves no room for "ARC".
  const std::string name(254, 'N');
  EXPECT_EQ(ApplyExtension(name, "ARC").str(), name + ".");
}

TEST(DirectoryPartTest, KeepsDriveAndRootDropsClosingSeparator) {
  // The closing "\" is dropped unless it is the root: "C:\X\A*" stops the scan at 5 and keeps 4
  // characters, "C:\A*" stops it at 3, right after the colon, and keeps all 3.
  const TextCase cases[] = {
      {"A*", ""},     {"C:\\X\\A*", "C:\\X"}, {"C:A*", "C:"},       {"\\A*", "\\"}, {"C:\\A*", "C:\\"},
      {"X\\A*", "X"}, {"\\X\\A*", "\\X"},     {"C:\\X\\", "C:\\X"}, {"", ""},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(DirectoryPart(c.input).str(), c.expected) << c.input;
  }
}

TEST(DirectoryPartTest, ScansFromTheLastOf255Characters) {
  const std::string path = std::string(254, 'P') + "\\";
  EXPECT_EQ(DirectoryPart(path).str(), std::string(254, 'P'));
}

TEST(WithTrailingBackslashTest, AddsOneOnlyWhenNeeded) {
  // "C:" stays bare because a "\" would turn the drive's current directory into its root.
  const TextCase cases[] = {{"", ""}, {"C:", "C:"}, {"C:\\", "C:\\"}, {"C:\\X", "C:\\X\\"}, {"X", "X\\"}};
  for (const TextCase& c : cases) {
    EXPECT_EQ(WithTrailingBackslash(c.input).str(), c.expected) << c.input;
  }
}

TEST(ExpandPathTest, NamesAgainstTheCurrentDirectories) {
  testkit::TestMachineOptions options;
  options.cwd = "WORK";
  testkit::TestMachine m(options);
  UseMachine(&m.dos());
  StartRuntime();
  const TextCase cases[] = {
      {"X.ARC", "C:\\WORK\\X.ARC"},     {"\\X.ARC", "C:\\X.ARC"}, {"D:X.ARC", "D:\\X.ARC"},
      {"C:\\A\\X.ARC", "C:\\A\\X.ARC"}, {"d:x.arc", "D:\\x.arc"}, {"..\\X.ARC", "C:\\WORK\\..\\X.ARC"},
      {"C:X.ARC", "C:\\WORK\\X.ARC"},   {"", "C:\\WORK\\"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(ExpandPath(c.input).str(), c.expected) << c.input;
  }
}

TEST(ExpandPathTest, RootAndDeepCurrentDirectories) {
  {
    // The current directory is "C:\" here, so no second "\" may be added.
    testkit::TestMachine m;
    UseMachine(&m.dos());
    StartRuntime();
    EXPECT_EQ(ExpandPath("X.ARC").str(), "C:\\X.ARC");
  }
  // The deepest current directory (64 characters after C:\) is kept whole.
  const std::string deep = "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG/X";
  ASSERT_EQ(deep.size(), 64u);
  testkit::TestMachineOptions options;
  options.cwd = deep;
  testkit::TestMachine m(options);
  UseMachine(&m.dos());
  StartRuntime();
  std::string dos_deep = deep;
  for (char& c : dos_deep) c = c == '/' ? '\\' : c;
  EXPECT_EQ(ExpandPath("X.ARC").str(), "C:\\" + dos_deep + "\\X.ARC");
}

class SearchBytesTest : public ::testing::Test {
 protected:
  // The search reads memory through Machine(), so each test's own machine must be current before
  // it runs.
  void SetUp() override { UseMachine(&m_.dos()); }

  // Puts bytes into free conventional memory at seg:0 and returns that address.
  FarPtr Place(Word seg, const std::string& bytes) {
    machine::Arena& arena = m_.dos().Memory();
    for (std::size_t i = 0; i < bytes.size(); ++i) arena.WriteByte(seg, static_cast<Word>(i), bytes[i]);
    return FarPtr{0, seg};
  }

  testkit::TestMachine m_;
};

TEST_F(SearchBytesTest, FindsTheFirstOccurrenceInsideTheArea) {
  // The explicit length keeps the embedded zeros, at 2 and 3. The last start tried is area length
  // less pattern length, so length 4 still reaches 2 and length 3 stops at 1.
  const FarPtr area = Place(0x9000, std::string("AB\0\0C", 5));
  const FarPtr zeros = Place(0x9100, std::string("\0\0", 2));
  EXPECT_EQ(SearchBytes(area, 5, zeros, 2), 2);
  EXPECT_EQ(SearchBytes(area, 5, zeros, 0), -1);
  EXPECT_EQ(SearchBytes(area, 1, zeros, 2), -1);
  EXPECT_EQ(SearchBytes(area, 3, zeros, 2), -1);  // the match would end outside the area
  EXPECT_EQ(SearchBytes(area, 4, zeros, 2), 2);

  const FarPtr whole = Place(0x9200, "ABAB");
  EXPECT_EQ(SearchBytes(whole, 4, whole, 4), 0);
  const FarPtr ab = Place(0x9300, "AB");
  EXPECT_EQ(SearchBytes(Place(0x9400, "xxABxAB"), 7, ab, 2), 2);
  EXPECT_EQ(SearchBytes(Place(0x9500, "xxAxBab"), 7, ab, 2), -1);
}

TEST_F(SearchBytesTest, PositionsBeyond32KAreNotNegative) {
  // As a signed 16-bit number 40000 would read as -25536.
  const FarPtr area = Place(0x8000, std::string(40000, 'x') + "END");
  EXPECT_EQ(SearchBytes(area, 40003, Place(0x9800, "END"), 3), 40000);
}

TEST_F(SearchBytesTest, NoCaseFoldsLettersOnly) {
  const FarPtr area = Place(0x9000, "x[path=");
  EXPECT_EQ(SearchBytesNoCase(area, 7, Place(0x9100, "PATH="), 5), 2);
  EXPECT_EQ(SearchBytes(area, 7, Place(0x9100, "PATH="), 5), -1);
  // "[" and "{" differ by 20h, as the two cases of a letter do, so a fold that cleared that bit in
  // every byte would match at 1.
  EXPECT_EQ(SearchBytesNoCase(area, 7, Place(0x9200, "{"), 1), -1);  // "[" is not "{" folded
}

}  // namespace
}  // namespace support
