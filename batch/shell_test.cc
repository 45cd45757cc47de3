#include "batch/shell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch_run_testing.h"
#include "support/files.h"
#include "support/runtime.h"
#include "support/vector_registry.h"

namespace batch {
namespace {

// An exit procedure shaped like a tool's ExitCleanup: it notes what it
// finds, returns to the start directory and puts back the previous procedure.
std::vector<std::string> g_notes;
void Cleanup() {
  g_notes.push_back("pending " + std::to_string(support::PendingIoError()));
  bool hooked = support::GetVector(0x1B) == support::VectorSlots[14].HandlerVector;
  g_notes.push_back(hooked ? "break handler still hooked" : "break handler gone");
  support::ChangeDir(StartDirectory);
  RestorePreviousExit();
}

TEST(ShellTest, HaltRunsTheToolsCleanupFirstThenTheRegistrysExitStep) {
  BatchRun run(Tool::kTamvin);
  EXPECT_EQ(StartDirectory, "C:\\WORK");
  EXPECT_EQ(RootOfDefaultDrive, "C:\\");
  HookBreakHandlers();
  JoinExitCleanup(&Cleanup);
  g_notes.clear();

  support::ChangeDir("B:\\");  // into a pattern's directory on another drive
  support::SetIoError(5);      // an untested failure
  EXPECT_EQ(BatchRun::HaltCode([] { support::HaltProgram(0); }), 0);

  EXPECT_EQ(g_notes, (std::vector<std::string>{"pending 0", "break handler still hooked"}));
  EXPECT_EQ(support::GetCurrentDir(0), "C:\\WORK");
  EXPECT_EQ(support::GetVector(0x23), support::StartVector23());  // the registry ran after it
  EXPECT_EQ(support::ExitChain, nullptr);
}

TEST(ShellTest, MessagesStandAfterAnEmptyLine) {
  BatchRun run(Tool::kQuodrix);
  ShowMessage(CurrentTool().banner);
  ShowMessage("No ARC files to process...");
  EXPECT_EQ(run.m().ConsoleText(), "\r\nQUODRIX version 2.00\r\n\r\nNo ARC files to process...\r\n");
}

}  // namespace
}  // namespace batch
