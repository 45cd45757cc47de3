#include "batch/shell.h"

#include "batch/host_entry.h"
#include "batch/host_hints.h"
#include "batch/pattern_hints.h"
#include "batch/run_end.h"
#include "support/console.h"
#include "support/dos_utils.h"
#include "support/files.h"
#include "support/vector_registry.h"

namespace batch {

Text255 StartDirectory;
Text255 RootOfDefaultDrive;

namespace {
support::ExitProcedure previous_exit = nullptr;
}  // namespace

void ShowMessage(const Text255& text) {
  support::WriteTextLine(support::Output);
  support::WriteTextLine(support::Output, text);
}

void PrepareConsole() {
  support::DetectShadowBuffer = 1;
  support::RefreshConsole();
}

void RequireDos3() {
  if (support::DosMajorMinor() >= 768) return;
  ShowMessage(CurrentTool().dos_refusal);
  support::HaltProgram(kExitRefused);
}

void JoinExitCleanup(support::ExitProcedure cleanup) {
  previous_exit = support::ExitChain;
  support::ExitChain = cleanup;
}

void RestorePreviousExit() { support::ExitChain = previous_exit; }

void RecordStartPoint() {
  StartDirectory = support::GetCurrentDir(0);
  RootOfDefaultDrive = Text255(std::string(1, support::CurrentDriveLetter())) + ":\\";
}

void ShowUsage() {
  if (CurrentTool().tool == Tool::kKelmor) support::ChangeDir(StartDirectory);
  for (std::string_view line : CurrentTool().usage) ShowMessage(line);
  support::HaltProgram(kExitRefused);
}

void StartModules(machine::Dos& dos) {
  support::UseMachine(&dos);
  support::StartRuntime();
  support::InitDosUtilities();
  support::InitConsole();
  support::InitVectorRegistry();
}

void RunMainBlock(void (*init_job)(), void (*run_job)()) {
  ShowMessage(CurrentTool().banner);
  init_job();
  run_job();
  support::HaltProgram(FinishedCode());
}

void RunTool(machine::Dos& dos, Tool tool, void (*init_job)(), void (*run_job)()) {
  UseTool(tool);
  ResetRunState();
  StartModules(dos);
  // The console's INT 1Bh handler is in place: a break from here on is
  // recorded and shown as "^C" at the next message.
  LetHeldBreaksIn();
  HintAtPattern();
  RefuseWriteProtectedWorkPlaces();
  RunMainBlock(init_job, run_job);
}

}  // namespace batch
