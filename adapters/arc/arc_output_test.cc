#include "adapters/arc/arc_output.h"

#include <gtest/gtest.h>

namespace adapters {
namespace {

// Outputs as arc 5.21q prints them.
constexpr std::string_view kCleanTest =
    "Testing file: A.TXT         okay\n"
    "Testing file: B.BIN         okay\n"
    "No errors detected\n";
constexpr std::string_view kCrcFailures =
    "Testing file: R.DAT         WARNING: File R.DAT fails CRC check\n"
    "Testing file: S10.BAK       okay\n"
    "Testing file: S500.BAK      WARNING: File S500.BAK fails CRC check\n"
    "4 errors detected\n";
// With "w" the warning is not printed, so the count follows the last name.
constexpr std::string_view kQuietFailure =
    "Testing file: S3000.BAK     okay\n"
    "Testing file: S500.BAK      2 errors detected\n";

TEST(JudgeTestTest, CountOnTheLastLineDecides) {
  struct Case {
    std::string_view output;
    TestVerdict verdict;
    long errors;
  } cases[] = {
      {kCleanTest, TestVerdict::kClean, 0},
      {kCrcFailures, TestVerdict::kErrors, 4},
      {kQuietFailure, TestVerdict::kErrors, 2},
      {"Testing file: X.TXT okay\nArchive truncated in file Y.TXT\nOne error detected\n", TestVerdict::kErrors, 1},
      // 256 errors make arc exit with 0; the line still tells.
      {"256 errors detected\n", TestVerdict::kErrors, 256},
      {"No errors detected", TestVerdict::kClean, 0},
      {"No errors detected\n\n", TestVerdict::kClean, 0},
      // Not an archive: arc prints a header dump and no count.
      {"An entry in D3.ARC has a bad header.\nhdrver: 74\n", TestVerdict::kUnreadable, 0},
      {"", TestVerdict::kUnreadable, 0},
      // A count that is not the last line is no verdict.
      {"No errors detected\nTesting file: A.TXT okay\n", TestVerdict::kUnreadable, 0},
      {"Two errors detected\n", TestVerdict::kUnreadable, 0},
      {"3 error detected\n", TestVerdict::kUnreadable, 0},
  };
  for (const Case& c : cases) {
    TestReport report = JudgeTest(c.output);
    EXPECT_EQ(report.verdict, c.verdict) << c.output;
    EXPECT_EQ(report.errors, c.errors) << c.output;
  }
}

TEST(JudgeTestTest, NamesTheMembersThatFailed) {
  EXPECT_EQ(JudgeTest(kCrcFailures).failed_members, (std::vector<std::string>{"R.DAT", "S500.BAK"}));
  EXPECT_EQ(JudgeTest(kQuietFailure).failed_members, (std::vector<std::string>{"S500.BAK"}));
  EXPECT_TRUE(JudgeTest(kCleanTest).failed_members.empty());
}

TEST(ParseListingTest, ReadsNamesOfEveryWidth) {
  std::vector<std::string> names;
  ASSERT_TRUE(ParseListing("Name          Length    Date     \n"
                           "============  ========  =========\n"
                           "A.TXT               12  22 Dec 26\n"
                           "ABCDEFGHIJ.T         2  22 Dec 26\n"
                           "B.BIN             5000   1 Jan 90\n"
                           "        ====  ========\n"
                           "Total      3      5014\n",
                           &names));
  EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "ABCDEFGHIJ.T", "B.BIN"}));
}

TEST(ParseListingTest, EmptyArchiveHasNoMembers) {
  std::vector<std::string> names = {"stale"};
  ASSERT_TRUE(ParseListing("Name          Length    Date     \n"
                           "============  ========  =========\n"
                           "        ====  ========\n"
                           "Total      0         0\n",
                           &names));
  EXPECT_TRUE(names.empty());
}

TEST(ParseListingTest, RejectsIncompleteTables) {
  std::vector<std::string> names;
  for (std::string_view output : {
           std::string_view(""),
           std::string_view("Name          Length    Date     \n============  ========  =========\n"),
           // cut off before the totals
           std::string_view("============  ========  =========\nA.TXT  12  22 Dec 26\n        ====  ========\n"),
           // totals that disagree with the rows
           std::string_view("============  ========  =========\nA.TXT  12  22 Dec 26\n        ====  ========\n"
                            "Total      2        12\n"),
           // a row without length and date
           std::string_view("============  ========  =========\nA.TXT\n        ====  ========\nTotal 1 1\n"),
       }) {
    EXPECT_FALSE(ParseListing(output, &names)) << output;
  }
}

}  // namespace
}  // namespace adapters
