// Starting Debian's arc. It asks y/n questions and loops for ever when its
// standard input is at its end, so it always reads /dev/null and is always
// given its no-prompt modifiers by the callers; its standard output is
// caught (and passed on when asked), its standard error is ours.
#ifndef ARCSWEEP_ADAPTERS_ARC_ARC_PROCESS_H_
#define ARCSWEEP_ADAPTERS_ARC_ARC_PROCESS_H_

#include <string>
#include <vector>

namespace adapters {

struct ArcRun {
  std::vector<std::string> args;  ///< after "arc": the command with its modifiers, the archive, names
  std::string cwd;                ///< host directory to run in; empty: ours
  std::string tmpdir;             ///< TMPDIR for arc's rewritten archive; empty: as inherited
  bool echo = false;              ///< also copy arc's standard output to ours
};

struct ArcOutcome {
  int spawn_error = 0;  ///< errno of a start that failed; 0 when arc ran
  int exit_code = 0;    ///< arc's exit status (its error count modulo 256)
  int signal = 0;       ///< the signal that ended arc, or 0
  std::string output;   ///< everything arc wrote to standard output
  bool ran_clean() const { return spawn_error == 0 && signal == 0 && exit_code == 0; }
};

/// Runs "arc" (found along the host PATH) and waits for it.
ArcOutcome RunArc(const ArcRun& run);

}  // namespace adapters

#endif  // ARCSWEEP_ADAPTERS_ARC_ARC_PROCESS_H_
