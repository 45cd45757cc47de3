#include "batch/run_end.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch_run_testing.h"
#include "support/console.h"
#include "support/runtime.h"

namespace batch {
namespace {

void Cleanup() { EndExitCleanup(); }

// However a run reaches its end, a break it saw makes the code 255: the stop
// flag, or a break the console layer recorded but no output has shown yet
// (one that came before the handlers were hooked).
TEST(RunEndTest, ABreakSeenMakesEveryEnd255) {
  struct Case {
    const char* what;
    bool stop_flag;
    bool console_break;
    machine::Byte code;
    int expected;
  } cases[] = {
      {"no break, finished", false, false, kExitFinished, 0},
      {"no break, logged", false, false, kExitLogged, 1},
      {"stop flag, finished", true, false, kExitFinished, 255},
      {"stop flag, error message", true, false, kExitError, 255},
      {"break recorded, not shown", false, true, kExitLogged, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BatchRun run(Tool::kTamvin);
    ResetRunState();
    JoinExitCleanup(&Cleanup);
    StopRequested = c.stop_flag ? 1 : 0;
    support::BreakPending = c.console_break ? 1 : 0;
    EXPECT_EQ(BatchRun::HaltCode([&] { support::HaltProgram(c.code); }), c.expected);
  }
}

TEST(RunEndTest, FinishedCodeAndSummary) {
  BatchRun run(Tool::kKelmor);
  ResetRunState();
  EXPECT_EQ(FinishedCode(), kExitFinished);
  Counts = {.searched = true, .found = 3, .processed = 2, .logged = 1, .passed_over = 1};
  EXPECT_EQ(FinishedCode(), kExitLogged);
  EXPECT_EQ(SummaryLine(), "kelmor: 3 found, 2 processed, 1 logged, 1 passed over\n");
  StoppedOnError = true;
  EXPECT_EQ(FinishedCode(), kExitError);
  ResetRunState();
}

// The exit status of a finished run, and the summary giving the reasons in
// their fixed order whatever order the archives came in.
TEST(RunEndTest, PassOverReasonsDecideTheWarningAndTheSummary) {
  BatchRun run(Tool::kTamvin);
  struct Case {
    const char* what;
    std::vector<PassOver> passed_over;
    unsigned found, processed;
    machine::Byte code;
    std::string summary_tail;  // after "N passed over"
  } cases[] = {
      {"the user's attributes beside a processed one", {PassOver::kSystem, PassOver::kReadOnly}, 3, 1,
       kExitFinished, " (1 read-only, 1 system)"},
      {"only folders", {PassOver::kFolder, PassOver::kFolder}, 2, 0, kExitFinished, " (2 folders)"},
      {"nothing processed", {PassOver::kHidden}, 1, 0, kExitLogged, " (1 hidden)"},
      {"held by another run", {PassOver::kHeld}, 2, 1, kExitLogged, " (1 held by another run)"},
      {"a name DOS cannot show", {PassOver::kNameDosCannotShow, PassOver::kReadOnly}, 3, 1, kExitLogged,
       " (1 read-only, 1 name DOS cannot show)"},
      {"cannot be opened", {PassOver::kCannotOpen}, 2, 1, kExitLogged, " (1 cannot be opened)"},
      {"too long", {PassOver::kTooLong}, 2, 1, kExitLogged, " (1 name or command line too long for DOS)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetRunState();
    Counts.searched = true;
    Counts.found = c.found;
    Counts.processed = c.processed;
    for (PassOver r : c.passed_over) CountPassOver(r, "/x");
    EXPECT_EQ(FinishedCode(), c.code);
    EXPECT_EQ(SummaryLine(), "tamvin: " + std::to_string(c.found) + " found, " + std::to_string(c.processed) +
                                 " processed, 0 logged, " + std::to_string(c.passed_over.size()) + " passed over" +
                                 c.summary_tail + "\n");
  }
  // Nothing found: a pattern's folder that is not there, or a hint, fails the run.
  ResetRunState();
  Counts.searched = true;
  EXPECT_EQ(FinishedCode(), kExitFinished);
  Counts.pattern_hinted = true;
  EXPECT_EQ(FinishedCode(), kExitError);
  ResetRunState();
  Counts.searched = true;
  Counts.folder_missing = true;
  EXPECT_EQ(FinishedCode(), kExitError);
  Counts.found = 1;  // a match after all: not the pattern's fault
  Counts.processed = 1;
  EXPECT_EQ(FinishedCode(), kExitFinished);
  ResetRunState();
  Counts = {.searched = true, .found = 2, .processed = 2, .refused = 1};
  EXPECT_EQ(FinishedCode(), kExitLogged);
  EXPECT_EQ(SummaryLine(), "tamvin: 2 found, 2 processed, 0 logged, 0 passed over, 1 refused by the packer\n");
  ResetRunState();
}

}  // namespace
}  // namespace batch
