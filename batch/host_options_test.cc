/*
 * Checks ParseHostOptions and OptionsHelp by comparing the options, operands and error text they
 * give with what is expected. The parsing rules are tried first against kTable, a small table of
 * its own whose value option stores its count in the global g_jobs rather than in HostOptions. The
 * later parses leave the table out and so go through ToolOptions, where the count arrives in
 * options.jobs. Because g_jobs outlives a parse, it has to be cleared before each case that reads
 * it.
 */
#include "batch/host_options.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <string>
#include <vector>

namespace batch {
namespace {

// A value option as a later one will be: a count of 1 or more.
int g_jobs = 0;

bool SetJobs(HostOptions&, std::string_view value) {
  int n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // from_chars stops at the first character that is not a digit without calling that an error:
  // "2x" gives n = 2 with end at the 'x', so end must be compared too. An empty value or a count
  // too large for int shows in ec. g_jobs is written only after these checks, so a refused value
  // leaves it as it was.
  if (ec != std::errc() || end != value.data() + value.size() || n < 1) return false;
  g_jobs = n;
  return true;
}

// Each flag's lambda returns the value of its assignment, true, which also tells the parser that
// the option was accepted.
const std::array<OptionRow, 3> kTable = {{
    {'v', "verbose", false, [](HostOptions& o, std::string_view) { return o.verbose = true; }, "talk"},
    {'\0', "version", false, [](HostOptions& o, std::string_view) { return o.version = true; }, "say"},
    {'j', "jobs", true, &SetJobs, "run N at once"},
}};

using Words = std::vector<std::string>;

TEST(HostOptionsTest, OptionsComeOffBeforeThePattern) {
  struct Case {
    Words args;
    bool verbose;
    bool version;
    int jobs;  // 0: not given
    Words operands;
    std::string error;
  } cases[] = {
      {{}, false, false, 0, {}, ""},
      {{"A*"}, false, false, 0, {"A*"}, ""},
      {{"-v", "A*", "X"}, true, false, 0, {"A*", "X"}, ""},
      {{"--verbose", "A*"}, true, false, 0, {"A*"}, ""},
      // Only options: no pattern, so the tool shows its usage screen.
      {{"-v"}, true, false, 0, {}, ""},
      // After the pattern every word is the tool's, options or not.
      {{"A*", "-v", "--jobs=x"}, false, false, 0, {"A*", "-v", "--jobs=x"}, ""},
      // "--" ends the options: a pattern may then start with "-".
      {{"-v", "--", "-OLD*"}, true, false, 0, {"-OLD*"}, ""},
      {{"--", "--"}, false, false, 0, {"--"}, ""},
      {{"-", "X"}, false, false, 0, {"-", "X"}, ""},
      // Values: in the word, as the next word, grouped behind a flag.
      {{"-j", "4", "A*"}, false, false, 4, {"A*"}, ""},
      {{"-j4", "A*"}, false, false, 4, {"A*"}, ""},
      {{"-vj2", "A*"}, true, false, 2, {"A*"}, ""},
      {{"--jobs", "3", "A*"}, false, false, 3, {"A*"}, ""},
      {{"--jobs=8", "A*"}, false, false, 8, {"A*"}, ""},
      {{"--version"}, false, true, 0, {}, ""},
      // Usage errors.
      {{"-x", "A*"}, false, false, 0, {}, "invalid option '-x'"},
      {{"-vx", "A*"}, true, false, 0, {}, "invalid option '-x'"},
      {{"--verb", "A*"}, false, false, 0, {}, "unrecognized option '--verb'"},
      {{"--verbose=yes", "A*"}, false, false, 0, {}, "option '--verbose' takes no value"},
      {{"-j"}, false, false, 0, {}, "option '-j' requires a value"},
      {{"-j", "0", "A*"}, false, false, 0, {}, "invalid value '0' for '-j'"},
      {{"--jobs=", "A*"}, false, false, 0, {}, "invalid value '' for '--jobs'"},
      {{"-j2x", "A*"}, false, false, 0, {}, "invalid value '2x' for '-j'"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    // Without this, a case that gives no count would see the one an earlier case stored.
    g_jobs = 0;
    ParsedArgs p = ParseHostOptions(c.args, kTable);
    EXPECT_EQ(p.error, c.error);
    EXPECT_EQ(p.options.verbose, c.verbose);
    EXPECT_EQ(p.options.version, c.version);
    EXPECT_EQ(g_jobs, c.jobs);
    // Operands count only when parsing succeeded; the flags above are compared even after an
    // error, so "-vx" must still have set verbose.
    if (c.error.empty()) {
      EXPECT_EQ(p.operands, c.operands);
    }
  }
}

TEST(HostOptionsTest, ToolOptionsAndTheirHelp) {
  ParsedArgs p = ParseHostOptions({"-hv", "--version", "A*"});
  EXPECT_TRUE(p.options.help && p.options.verbose && p.options.version);
  EXPECT_EQ(p.operands, Words{"A*"});
  // Help texts line up at column 20, counted from 0: a row without a short name is indented by six
  // spaces, and the "N" of a value option takes up part of the padding.
  EXPECT_EQ(OptionsHelp(kTable),
            "  -v, --verbose     talk\n"
            "      --version     say\n"
            "  -j, --jobs N      run N at once\n");
}

// Unlike SetJobs, the tools' own option accepts 0, and it lowers a count that is too high (100000
// becomes 255) instead of refusing it.
TEST(HostOptionsTest, ToolJobsTakeACountOfArchivers) {
  struct Case {
    Words args;
    unsigned jobs;
    std::string error;
  } cases[] = {
      {{"A*"}, 1, ""},  // one at a time without the option
      {{"-j", "8", "A*"}, 8, ""},
      {{"-j8", "A*"}, 8, ""},
      {{"--jobs", "2", "A*"}, 2, ""},
      {{"--jobs=16", "A*"}, 16, ""},
      {{"-vj0", "A*"}, 0, ""},  // one per CPU
      {{"-j", "100000", "A*"}, 255, ""},
      {{"-j", "abc", "A*"}, 1, "invalid value 'abc' for '-j'"},
      {{"-j", "-1", "A*"}, 1, "invalid value '-1' for '-j'"},
      {{"--jobs=", "A*"}, 1, "invalid value '' for '--jobs'"},
      {{"-j"}, 1, "option '-j' requires a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ParsedArgs p = ParseHostOptions(c.args);
    EXPECT_EQ(p.error, c.error);
    // In the error rows the jobs column is not compared.
    if (c.error.empty()) {
      EXPECT_EQ(p.options.jobs, c.jobs);
    }
  }
}

}  // namespace
}  // namespace batch
