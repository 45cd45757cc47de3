// The host side of a tool's start, before the machine boots: --help,
// --version and a pattern the shell expanded.
#ifndef ARCSWEEP_BATCH_HOST_ENTRY_H_
#define ARCSWEEP_BATCH_HOST_ENTRY_H_

#include <string>
#include <vector>

#include "batch/tool_profile.h"
#include "machine/dos.h"

namespace batch {

/// The text --help prints for tool.
std::string HelpText(Tool tool);

/// The refusal of host arguments whose pattern the shell expanded
/// (ShellExpandedRun), with the hint to quote it. "" when the arguments are
/// to be run. Made before the command line's length is looked at, so that a
/// folder of thousands of archives gets this hint too.
std::string ExpandedPatternRefusal(Tool tool, const std::vector<std::string>& args);

/// Lets in the break signals RunHostProgram held from its first step: called
/// once the run's console has its INT 1Bh handler, so that a break pending
/// since the start is seen there. Does nothing on a machine of a test.
void LetHeldBreaksIn();

/// A tool's main: the break signals are held from its first step until the
/// run's handlers are in place (LetHeldBreaksIn), so that a break at any
/// instant ends it with kExitStopped; --help, -h or --version as the only argument print to
/// standard output and give 0; an expanded pattern is refused on standard
/// error with kExitRefused; otherwise program runs on a booted machine
/// (machine::RunDosProgram) and its exit status is returned. A break that
/// came while held turns the codes returned here into kExitStopped.
int RunHostProgram(Tool tool, int argc, char** argv, void (*program)(machine::Dos&));

}  // namespace batch

#endif  // ARCSWEEP_BATCH_HOST_ENTRY_H_
