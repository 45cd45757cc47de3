#include "machine/program_env.h"

#include <algorithm>
#include <vector>

namespace machine {

namespace {

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The value of the first host variable named exactly name, or null.
const std::string* HostVariable(const BootConfig& config, std::string_view name) {
  for (const std::string& entry : config.host_env) {
    if (entry.size() > name.size() && entry[name.size()] == '=' &&
        std::string_view(entry).substr(0, name.size()) == name) {
      return &entry;
    }
  }
  return nullptr;
}

// The tail before any cut, and whose it is.
struct ChosenTail {
  std::string text;
  bool from_parent = false;
};

// The one place that chooses between the two carriers of a start: a parent
// of ours passes the exact tail in DOS_CMDLINE and its words as the host
// arguments; a start by hand gives only arguments, and a DOS_CMDLINE that
// does not split into exactly them is left over from somewhere else.
ChosenTail ChooseTail(const BootConfig& config) {
  static constexpr std::string_view kCmdLine = "DOS_CMDLINE";
  if (const std::string* passed = HostVariable(config, kCmdLine)) {
    std::string_view exact = std::string_view(*passed).substr(kCmdLine.size() + 1);
    if (TailWords(exact) == config.args) return ChosenTail{std::string(exact), true};
  }
  ChosenTail joined;
  for (std::size_t i = 0; i < config.args.size(); ++i) {
    if (i > 0) joined.text += ' ';
    joined.text += config.args[i];
  }
  return joined;
}

}  // namespace

std::vector<std::string> TailWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::string CommandTail(const BootConfig& config) {
  std::string tail = ChooseTail(config).text;
  if (tail.size() > kMaxCommandTail) tail.resize(kMaxCommandTail);
  return tail;
}

bool CommandTailFits(const BootConfig& config, std::string* error) {
  const ChosenTail tail = ChooseTail(config);
  if (tail.from_parent || tail.text.size() <= kMaxCommandTail) return true;
  *error = "the arguments make a command line of " + std::to_string(tail.text.size()) + " characters; DOS allows " +
           std::to_string(kMaxCommandTail) + " (shorten them, or name fewer files)";
  return false;
}

std::string EnvironmentBlock(const BootConfig& config) {
  std::string own_name;
  if (!config.program_host_path.empty() &&
      !config.DosPathOf(config.program_host_path, &own_name)) {
    own_name.clear();
  }
  std::string closing(1, '\0');
  closing += '\x01';
  closing += '\0';
  closing += own_name;
  closing += '\0';

  std::string block;
  std::size_t estimate = config.comspec.size() + config.dos_path.size() + closing.size() + 16;
  for (const std::string& entry : config.host_env) estimate += entry.size() + 1;
  block.reserve(std::min(estimate, kEnvironmentLimit));
  // NAME=value, from the name and what follows it (= included).
  auto add = [&](std::string_view name, std::string_view rest) {
    if (block.size() + name.size() + rest.size() + 1 + closing.size() < kEnvironmentLimit) {
      block += name;
      block += rest;
      block += '\0';
    }
  };
  add("COMSPEC=", config.comspec);
  add("PATH=", config.dos_path);
  // The first of the names equal in upper case wins. A few dozen names: a
  // list looked through is cheaper than a tree built for every start.
  std::vector<std::string> seen = {"COMSPEC", "PATH", "DOS_CMDLINE"};
  seen.reserve(config.host_env.size() + 3);
  for (const std::string& entry : config.host_env) {
    std::size_t eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string name = UpperAscii(std::string_view(entry).substr(0, eq));
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    add(name, std::string_view(entry).substr(eq));
    seen.push_back(std::move(name));
  }
  return block + closing;
}

}  // namespace machine
