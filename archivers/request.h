// What an archiver is asked to do: the command tail that the tools give it,
// split into a verb, the archive and the operands.
#ifndef ARCSWEEP_ARCHIVERS_REQUEST_H_
#define ARCSWEEP_ARCHIVERS_REQUEST_H_

#include <string>
#include <string_view>
#include <vector>

namespace archivers {

/// Which half of the archiver pair a program plays.
enum class Role { kUnpacker, kPacker };

enum class Verb {
  kUnpack,   ///< -r ARCHIVE [DIR]: every member into DIR (default the current directory)
  kTest,     ///< /T ARCHIVE: test every member
  kView,     ///< /V ARCHIVE: list the members and the archive comment
  kAdd,      ///< -a ARCHIVE FILE...: add or replace the files the DOS patterns name
  kDelete,   ///< -d ARCHIVE PATTERN...: delete the members matching any pattern
  kComment,  ///< -x ARCHIVE: comment from standard input
};

struct Request {
  Verb verb = Verb::kTest;
  std::string archive;                ///< DOS path as given
  std::vector<std::string> operands;  ///< DOS paths or patterns as given
};

/// Splits tail (blanks and tabs separate words) into a request. The option
/// may start with "-" or "/" and its letter may be in either case. False and
/// a one-line reason in *error when role does not take the verb, or the
/// archive or a required operand is missing.
bool ParseRequest(Role role, std::string_view tail, Request* out, std::string* error);

/// The usage line of a program of role named name.
std::string UsageLine(Role role, std::string_view name);

}  // namespace archivers

#endif  // ARCSWEEP_ARCHIVERS_REQUEST_H_
