/*
 * Checks the two readers of arc's output against sample texts, without running arc. The samples
 * for the test command are shared by two tests, one looking at the verdict and count, the other at
 * the names of failed members. The listing tests put rows and closing lines behind a common
 * header, once for full tables and once for tables that are cut or disagree with themselves.
 */
#include "adapters/arc/arc_output.h"

#include <gtest/gtest.h>

namespace adapters {
namespace {

// Outputs as arc 5.21q prints them.
constexpr std::string_view kCleanTest =
    "Testing file: A.TXT         okay\n"
    "Testing file: B.BIN         okay\n"
    "No errors detected\n";
// The count is 4 although two members fail, so the number of errors cannot be checked against the
// number of failed names.
constexpr std::string_view kCrcFailures =
    "Testing file: R.DAT         WARNING: File R.DAT fails CRC check\n"
    "Testing file: S10.BAK       okay\n"
    "Testing file: S500.BAK      WARNING: File S500.BAK fails CRC check\n"
    "4 errors detected\n";
// With "w" the warning is not printed, so the count follows the last name.
constexpr std::string_view kQuietFailure =
    "Testing file: S3000.BAK     okay\n"
    "Testing file: S500.BAK      2 errors detected\n";
// ... and a failing member that is not the last runs into the next entry.
constexpr std::string_view kQuietFailureInside =
    "Testing file: LETTER1.TXT   Testing file: LETTER2.TXT   okay\n"
    "Testing file: MINUTES.TXT   okay\n"
    "One error detected\n";

// Each row pairs an output with its verdict and count. Blank lines after the count are skipped,
// but any other text there makes the output unreadable. Number and noun must agree in the form arc
// uses: "Two errors" fails as it has no digits, and "3 error" because the singular is accepted
// only after "One".
TEST(JudgeTestTest, CountOnTheLastLineDecides) {
  struct Case {
    std::string_view output;
    TestVerdict verdict;
    long errors;
  } cases[] = {
      {kCleanTest, TestVerdict::kClean, 0},
      {kCrcFailures, TestVerdict::kErrors, 4},
      {kQuietFailure, TestVerdict::kErrors, 2},
      {kQuietFailureInside, TestVerdict::kErrors, 1},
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
    // The output is added to the message to show which row of the table failed.
    EXPECT_EQ(report.verdict, c.verdict) << c.output;
    EXPECT_EQ(report.errors, c.errors) << c.output;
  }
}

// In kQuietFailureInside the word after LETTER1.TXT is "Testing", not "okay", so it counts as
// failed. The entry for LETTER2.TXT on the same line is found by itself and passes.
TEST(JudgeTestTest, NamesTheMembersThatFailed) {
  EXPECT_EQ(JudgeTest(kCrcFailures).failed_members, (std::vector<std::string>{"R.DAT", "S500.BAK"}));
  EXPECT_EQ(JudgeTest(kQuietFailure).failed_members, (std::vector<std::string>{"S500.BAK"}));
  EXPECT_EQ(JudgeTest(kQuietFailureInside).failed_members, (std::vector<std::string>{"LETTER1.TXT"}));
  EXPECT_TRUE(JudgeTest(kCleanTest).failed_members.empty());
}

// ParseListing skips the titles and starts at the line of "=" groups, which must have at least
// three of them. Tests append what follows that line.
constexpr std::string_view kHeader =
    "Name          Length    Stowage    SF   Size now  Date       Time    CRC\n"
    "============  ========  ========  ====  ========  =========  ======  ====\n";

// The second name fills all twelve columns and its day has one digit, so the rows differ in their
// spacing but not in their word count. The total of 3 must match the three rows for the call to
// succeed.
TEST(ParseListingTest, ReadsNamesOfEveryWidthAndTheirStowage) {
  std::vector<Member> members;
  ASSERT_TRUE(ParseListing(std::string(kHeader) +
                               "A.TXT               12     --       0%        12  22 Dec 26   0:59a  9778\n"
                               "ABCDEFGHIJ.T      8893  Squeezed   58%      3812   1 Jan 90  12:00p  bb31\n"
                               "B.BIN            19334  Crunched   98%       456  22 Dec 26   1:09a  a0b3\n"
                               "        ====  ========            ====  ========\n"
                               "Total      3     28239             84%      4280\n",
                           &members));
  EXPECT_EQ(NamesOf(members), (std::vector<std::string>{"A.TXT", "ABCDEFGHIJ.T", "B.BIN"}));
  EXPECT_EQ(members[0].stowage, "--");
  EXPECT_EQ(members[1].stowage, "Squeezed");
  EXPECT_EQ(members[2].stowage, "Crunched");
}

// The vector starts with a stale entry to show that success replaces the contents instead of
// appending. The closing rules come directly after the header, and a total of 0 matches the zero
// rows found.
TEST(ParseListingTest, EmptyArchiveHasNoMembers) {
  std::vector<Member> members = {{"stale", "--"}};
  ASSERT_TRUE(ParseListing(std::string(kHeader) +
                               "        ====  ========            ====  ========\n"
                               "Total      0         0            ---         0\n",
                           &members));
  EXPECT_TRUE(members.empty());
}

// The cases stop at different checks. The empty text and the complaint have no line of rules, the
// bare header runs out of lines, and the third has no line after its closing rules. The fourth
// claims 2 members for one row, and the short row has five words where ten are needed.
TEST(ParseListingTest, RejectsIncompleteTables) {
  const std::string row = "A.TXT               12     --       0%        12  22 Dec 26   0:59a  9778\n";
  const std::string rules = "        ====  ========            ====  ========\n";
  std::vector<Member> members;
  for (const std::string& output : {
           std::string(""),
           std::string(kHeader),
           std::string(kHeader) + row + rules,                                 // cut before the totals
           std::string(kHeader) + row + rules + "Total      2        12       0%   12\n",  // count disagrees
           std::string(kHeader) + "A.TXT  12  22 Dec 26\n" + rules + "Total 1 12\n",    // the short listing
           // arc's complaint about a file that is no archive
           std::string("ARC: JUNK.ARC is not an archive\nhdrver: 74\n"),
       }) {
    // One vector serves all the cases, since a rejected table does not touch it.
    EXPECT_FALSE(ParseListing(output, &members)) << output;
  }
}

}  // namespace
}  // namespace adapters
