#include "interp/arcsh_parse.h"

namespace interp {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace

bool ParseInvocation(std::string_view own_tail, Command* command, std::string* error) {
  *command = Command{};
  std::size_t i = 0;
  while (i < own_tail.size() && IsBlank(own_tail[i])) ++i;
  std::string_view rest = own_tail.substr(i);
  if (rest.empty()) {
    *error = "no command given; only /C command is understood";
    return false;
  }
  if (rest.size() < 2 || rest[0] != '/' || (rest[1] != 'C' && rest[1] != 'c') ||
      (rest.size() > 2 && !IsBlank(rest[2]))) {
    *error = "only /C command is understood";
    return false;
  }
  std::vector<std::string> words = SplitWords(rest.substr(2));
  if (words.empty()) {
    *error = "no command after /C";
    return false;
  }
  if (words[0][0] == '<') {
    *error = "no program before <";
    return false;
  }
  command->program = words[0];
  bool redirected = false;
  for (std::size_t w = 1; w < words.size(); ++w) {
    if (words[w][0] != '<') {
      if (!command->tail.empty()) command->tail += ' ';
      command->tail += words[w];
      continue;
    }
    if (redirected) {
      *error = "more than one <";
      return false;
    }
    redirected = true;
    if (words[w].size() > 1) {
      command->input = words[w].substr(1);
    } else if (w + 1 < words.size() && words[w + 1][0] != '<') {
      command->input = words[++w];
    } else {
      *error = "no file after <";
      return false;
    }
  }
  return true;
}

std::vector<std::string> ProgramCandidates(std::string_view program, std::string_view dos_path) {
  if (program.find_first_of(":\\") != std::string_view::npos) return {std::string(program)};
  std::vector<std::string> names{std::string(program)};
  if (program.find('.') == std::string_view::npos) {
    names.push_back(std::string(program) + ".COM");
    names.push_back(std::string(program) + ".EXE");
  }
  std::vector<std::string> dirs{""};
  std::size_t start = 0;
  while (start <= dos_path.size()) {
    std::size_t end = dos_path.find(';', start);
    if (end == std::string_view::npos) end = dos_path.size();
    std::string_view dir = dos_path.substr(start, end - start);
    if (!dir.empty()) dirs.emplace_back(dir);
    start = end + 1;
  }
  std::vector<std::string> out;
  for (const std::string& dir : dirs) {
    for (const std::string& name : names) {
      if (dir.empty()) {
        out.push_back(name);
      } else {
        out.push_back(dir + (dir.back() == '\\' || dir.back() == ':' ? "" : "\\") + name);
      }
    }
  }
  return out;
}

}  // namespace interp
