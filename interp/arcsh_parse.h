// The command language of arcsh: "/C", a program, its words and one "<".
//
// Nothing else has a meaning: no pipes, no ">", no "&", no variables, so a
// word of the command can never become a command of its own.
#ifndef ARCSWEEP_INTERP_ARCSH_PARSE_H_
#define ARCSWEEP_INTERP_ARCSH_PARSE_H_

#include <string>
#include <string_view>
#include <vector>

namespace interp {

/// One command to run.
struct Command {
  std::string program;  ///< the first word, a DOS path
  std::string tail;     ///< the other words, joined by single blanks
  std::string input;    ///< DOS path of the standard input after "<"; empty: inherited
};

/// Parses arcsh's own command tail, "/C " (any case, blanks or tabs around it)
/// and a command. "< FILE" and "<FILE" after the program redirect standard
/// input. False and a one-line reason on an empty tail, a missing "/C", an
/// empty command, a "<" without a file, or a second "<".
bool ParseInvocation(std::string_view own_tail, Command* command, std::string* error);

/// The DOS paths to try, in order, for program: a name with a drive or "\" as
/// written; a bare name in the current directory, then in each element of
/// dos_path (";"-separated); a bare name without extension as given, then
/// with ".COM", then with ".EXE", in each directory.
std::vector<std::string> ProgramCandidates(std::string_view program, std::string_view dos_path);

}  // namespace interp

#endif  // ARCSWEEP_INTERP_ARCSH_PARSE_H_
