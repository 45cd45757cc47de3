#include "batch/host_entry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "batch/host_options.h"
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

// True when descriptors a and b are the same file: one terminal, or one
// file opened once and shared (2>&1).
bool SameOpenFile(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

std::string HelpText(Tool tool) {
  const ToolProfile& p = ProfileOf(tool);
  std::string program(p.program);
  std::string s = "Usage: " + program + " [OPTION]..." + std::string(p.synopsis.substr(program.size())) + "\n\n";
  s += std::string(p.program) + " " + std::string(p.purpose) + "\n\n";
  s += "PATTERN is the archives' name without its extension (ARC is forced onto it),\n"
       "with an optional DOS drive and directory: '*', 'A*', 'C:\\ARCS\\*'. Quote it,\n"
       "or the shell expands it. Options come before it; -- ends them.\n\n" +
       OptionsHelp() + "\n" +
       // Its slots' names may not grow: that caps its -j below the others'.
       (tool == Tool::kKelmor ? "With -j, kelmor re-packs at most 100 archives at once, each in a scratch\n"
                                "folder of its own (\\TEMP.$$$, \\TEMP.$01 ... \\TEMP.$99).\n\n"
                              : "") +
       "Environment: DOS_DRIVE_A ... DOS_DRIVE_Z (host directory of each drive; C: is the\n"
       "working directory), DOS_PATH (where the archivers are found), DOS_VERSION,\n"
       "DOS_CONSOLE (where the screen is mirrored), COMSPEC.\n\n"
       "Exit status: 0 finished, 1 finished with a warning (archives logged or passed\n"
       "over, none processed), 2 ended on an error or the pattern's folder is not\n"
       "there, 7 refused before anything was touched, 255 stopped by a break.\n\n"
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
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ToolProfile& p = ProfileOf(tool);
  ParsedArgs parsed = ParseHostOptions(words);
  if (!parsed.error.empty()) {
    std::string program(p.program);
    std::fputs((program + ": " + parsed.error + "\nTry '" + program + " --help' for more information.\n").c_str(),
               stderr);
    return UnlessStopped(kExitRefused);
  }
  if (parsed.options.help) {
    std::fputs(HelpText(tool).c_str(), stdout);
    return UnlessStopped(kExitFinished);
  }
  if (parsed.options.version) {
    std::printf("%s (arcsweep) %s\n", std::string(p.program).c_str(),
                std::string(p.banner.substr(p.banner.rfind(' ') + 1)).c_str());
    return UnlessStopped(kExitFinished);
  }
  Verbose = parsed.options.verbose;
  RecurseIntoFolders = parsed.options.recurse;
  Jobs = parsed.options.jobs;
  OutputsShared = SameOpenFile(1, 2);
  const std::vector<std::string>& args = parsed.operands;
  if (std::string refusal = ExpandedPatternRefusal(tool, args); !refusal.empty()) {
    std::fputs(refusal.c_str(), stderr);
    return UnlessStopped(kExitRefused);
  }
  // The DOS command line is built from the words after the options only.
  std::vector<char*> dos_argv;
  if (argc > 0) dos_argv.push_back(argv[0]);
  for (std::size_t i = words.size() - args.size(); i < words.size(); ++i) dos_argv.push_back(argv[1 + i]);
  dos_argv.push_back(nullptr);
  // Returns only when the machine could not start.
  return UnlessStopped(machine::RunDosProgram(static_cast<int>(dos_argv.size()) - 1, dos_argv.data(), program));
}

}  // namespace batch
