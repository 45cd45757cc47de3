// The host options of a tool: the words before its pattern that start with
// "-", taken off before the DOS command line is built, so that DOS never
// sees them. "--" ends them; the first other word is the pattern.
#ifndef ARCSWEEP_BATCH_HOST_OPTIONS_H_
#define ARCSWEEP_BATCH_HOST_OPTIONS_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace batch {

/// What the host options asked for.
struct HostOptions {
  bool help = false;     ///< -h, --help
  bool version = false;  ///< --version
  bool verbose = false;  ///< -v, --verbose: every archive passed over is named
  bool recurse = false;  ///< -r, --recurse: every folder below the pattern's too
  /// -j N, --jobs N: up to N archivers at once; 0 asks for one per CPU.
  unsigned jobs = 1;
};

/// One option: a short name ('\0': none), a long name ("": none), whether
/// it takes a value (-j 4, -j4, --jobs 4, --jobs=4), and how it is set.
/// apply returns false for a value it does not take.
struct OptionRow {
  char short_name;
  std::string_view long_name;
  bool takes_value;
  bool (*apply)(HostOptions& options, std::string_view value);
  std::string_view help;  ///< one line for --help, after the names
};

/// The options every tool takes.
std::span<const OptionRow> ToolOptions();

/// The result of parsing a tool's host arguments.
struct ParsedArgs {
  HostOptions options;
  /// The pattern and every word after it, as given: the DOS arguments.
  std::vector<std::string> operands;
  /// The usage error ("unrecognized option '--x'"), "" when there is none.
  std::string error;
};

/// Parses args (without the program name) against table: options up to
/// "--" (dropped) or the first word that is not one ("-" alone is a word).
/// Short options may be grouped (-vh); a value follows its option in the
/// same word or as the next one. Parsing stops at the first error.
ParsedArgs ParseHostOptions(const std::vector<std::string>& args,
                            std::span<const OptionRow> table = ToolOptions());

/// The option lines of --help for table, each ending in a line end.
std::string OptionsHelp(std::span<const OptionRow> table = ToolOptions());

/// Set from -v before the machine boots: the run names on standard error
/// every archive it passes over, with the reason.
extern bool Verbose;

/// Set from -j before the machine boots: how many archivers may run at once
/// (0: one per CPU; 1: one at a time, as without the option).
extern unsigned Jobs;

/// Set before the machine boots: true when standard output and standard
/// error are one open file (a terminal, or 2>&1), so that several archivers
/// at once keep each one's two streams in the order it wrote them.
extern bool OutputsShared;

}  // namespace batch

#endif  // ARCSWEEP_BATCH_HOST_OPTIONS_H_
