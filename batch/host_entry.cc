#include "batch/host_entry.h"

#include <unistd.h>

#include <climits>
#include <cstdio>

#include "batch/folder_walk.h"
#include "batch/run_end.h"
#include "batch/shell_expansion.h"
#include "machine/host_main.h"
#include "machine/host_signals.h"

namespace batch {
namespace {

// Set while the break signals wait, held since the first step of main, for
// the run's own handlers.
bool g_breaks_held = false;

// A run that ends on the host side while the break signals are held ends as
// a break when one came meanwhile.
int UnlessStopped(int code) { return machine::BreakSignalWaiting() ? kExitStopped : code; }

}  // namespace

std::string HelpText(Tool tool) {
  const ToolProfile& p = ProfileOf(tool);
  std::string s = "Usage: " + std::string(p.synopsis) + "\n\n";
  s += std::string(p.program) + " " + std::string(p.purpose) + "\n\n";
  s += "PATTERN is the archives' name without its extension (ARC is forced onto it),\n"
       "with an optional DOS drive and directory: '*', 'A*', 'C:\\ARCS\\*'. Quote it,\n"
       "or the shell expands it.\n\n"
       "Options (before PATTERN):\n"
       "  -r, --recurse   also every folder below the pattern's folder, as if one\n"
       "                  folder held all their archives (one log, one summary)\n\n"
       "Environment: DOS_DRIVE_A ... DOS_DRIVE_Z (host directory of each drive; C: is the\n"
       "working directory), DOS_PATH (where the archivers are found), DOS_VERSION,\n"
       "DOS_CONSOLE (where the screen is mirrored), COMSPEC.\n\n"
       "Exit status: 0 finished, 1 finished and logged archives, 2 ended on an error,\n"
       "7 refused before anything was touched, 255 stopped by a break.\n\n"
       "See " + std::string(p.program) + "(1) and arcsweep(7).\n";
  return s;
}

std::string ExpandedPatternRefusal(Tool tool, const std::vector<std::string>& args) {
  std::size_t run = ShellExpandedRun(args);
  if (run == 0) return {};
  char cwd[PATH_MAX];
  std::string program(ProfileOf(tool).program);
  return program + ": " + ShownHostName(getcwd(cwd, sizeof cwd) ? cwd : ".") +
         ": the shell expanded the pattern into " + std::to_string(run) + " names of this folder (" +
         ShownHostName(args[0]) + " " + ShownHostName(args[1]) + (run > 2 ? " ..." : "") + "); quote it, as in " +
         program + " '*'\n";
}

void LetHeldBreaksIn() {
  if (!g_breaks_held) return;
  g_breaks_held = false;
  machine::LetBreakSignalsIn();
}

int RunHostProgram(Tool tool, int argc, char** argv, void (*program)(machine::Dos&)) {
  // Before anything else: a break from the first instant on waits for the
  // handlers, so that it ends the run with kExitStopped and never by the
  // signal itself.
  machine::HoldBreakSignals();
  g_breaks_held = true;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ToolProfile& p = ProfileOf(tool);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(HelpText(tool).c_str(), stdout);
    return UnlessStopped(kExitFinished);
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("%s (arcsweep) %s\n", std::string(p.program).c_str(),
                std::string(p.banner.substr(p.banner.rfind(' ') + 1)).c_str());
    return UnlessStopped(kExitFinished);
  }
  // Host options stand before the pattern and never reach the DOS command line.
  std::size_t options = 0;
  while (options < args.size() && (args[options] == "-r" || args[options] == "--recurse")) {
    RecurseIntoFolders = true;
    ++options;
  }
  args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(options));
  if (std::string refusal = ExpandedPatternRefusal(tool, args); !refusal.empty()) {
    std::fputs(refusal.c_str(), stderr);
    return UnlessStopped(kExitRefused);
  }
  std::vector<char*> dos_argv(argv, argv + (argc > 0 ? 1 : 0));
  for (std::size_t i = (argc > 0 ? 1 : 0) + options; i < static_cast<std::size_t>(argc); ++i) dos_argv.push_back(argv[i]);
  dos_argv.push_back(nullptr);
  // Returns only when the machine could not start.
  return UnlessStopped(machine::RunDosProgram(static_cast<int>(dos_argv.size() - 1), dos_argv.data(), program));
}

}  // namespace batch
