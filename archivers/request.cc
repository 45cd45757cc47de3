#include "archivers/request.h"

#include "machine/program_env.h"

namespace archivers {

namespace {

/// The verb letter of an option word ("-r", "/T"), or 0 when it is none.
char OptionLetter(std::string_view word) {
  if (word.size() != 2 || (word[0] != '-' && word[0] != '/')) return 0;
  char c = word[1];
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return c;
}

bool VerbOf(Role role, char letter, Verb* verb) {
  if (role == Role::kUnpacker) {
    if (letter == 'r') *verb = Verb::kUnpack;
    else if (letter == 't') *verb = Verb::kTest;
    else if (letter == 'v') *verb = Verb::kView;
    else return false;
    return true;
  }
  if (letter == 'a') *verb = Verb::kAdd;
  else if (letter == 'd') *verb = Verb::kDelete;
  else if (letter == 'x') *verb = Verb::kComment;
  else return false;
  return true;
}

}  // namespace

bool ParseRequest(Role role, std::string_view tail, Request* out, std::string* error) {
  std::vector<std::string> words = machine::TailWords(tail);
  if (words.empty()) {
    *error = "no option given";
    return false;
  }
  Verb verb;
  if (!VerbOf(role, OptionLetter(words[0]), &verb)) {
    *error = "unknown option " + words[0];
    return false;
  }
  if (words.size() < 2) {
    *error = "no archive given";
    return false;
  }
  Request request;
  request.verb = verb;
  request.archive = words[1];
  request.operands.assign(words.begin() + 2, words.end());
  std::size_t n = request.operands.size();
  bool fits = true;
  switch (verb) {
    case Verb::kUnpack:
      fits = n <= 1;
      break;
    case Verb::kTest:
    case Verb::kView:
    case Verb::kComment:
      fits = n == 0;
      break;
    case Verb::kAdd:
    case Verb::kDelete:
      fits = n >= 1;
      break;
  }
  if (!fits) {
    *error = n == 0 ? "nothing named after the archive" : "too many words after the archive";
    return false;
  }
  *out = std::move(request);
  return true;
}

std::string UsageLine(Role role, std::string_view name) {
  std::string usage = "usage: " + std::string(name);
  if (role == Role::kUnpacker) return usage + " -r ARCHIVE [DIR] | /T ARCHIVE | /V ARCHIVE";
  return usage + " -a ARCHIVE FILE... | -d ARCHIVE MEMBER... | -x ARCHIVE < COMMENT";
}

}  // namespace archivers
