#include "batch/pattern_hints.h"

#include <cctype>

#include "batch/run_end.h"
#include "batch/tool_profile.h"
#include "support/files.h"
#include "support/runtime.h"

namespace batch {
namespace {

constexpr machine::Word kDirectoriesToo = 16;

bool DriveMapped(char letter) {
  std::string dir;
  return support::Machine().GetCurrentDir(static_cast<machine::Byte>(letter - 'A' + 1), &dir) == machine::kOk;
}

bool RootHasDirectory(char letter, std::string_view name) {
  support::SearchRecord rec;
  support::FindFirstMatch(support::Text255(std::string(1, letter) + ":\\" + std::string(name)), kDirectoriesToo, rec);
  return support::LastDosError == 0 && (rec.attr & machine::kAttrDirectory) != 0;
}

}  // namespace

std::string PatternHint(const support::Text255& pattern) {
  std::string_view p = pattern.view();
  if (p.find('/') != std::string_view::npos) {
    return "a DOS path is written with \\, and a name holding / is never found: " + pattern.str();
  }
  bool has_drive = p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]));
  if (!has_drive) return {};
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
  if (!DriveMapped(letter)) {
    return std::string("drive ") + letter + ": is not mapped; set DOS_DRIVE_" + letter + " to a host directory";
  }
  std::string_view name = p.substr(2);
  if (name.find('\\') != std::string_view::npos) return {};
  std::string_view stem = name.substr(0, name.find_first_of("*?."));
  for (std::size_t n = stem.size(); n >= 1; --n) {
    if (RootHasDirectory(letter, stem.substr(0, n))) {
      return pattern.str() + " holds no \\: the shell takes them out of an unquoted pattern; quote it, as in '" +
             std::string(1, letter) + ":\\" + std::string(stem.substr(0, n)) + "\\*'";
    }
  }
  return {};
}

void HintAtPattern() {
  std::string hint = PatternHint(support::ArgText(1));
  if (hint.empty()) return;
  // Nothing found after a hint is a run that failed (exit status 2).
  Counts.pattern_hinted = true;
  std::string line = std::string(CurrentTool().program) + ": " + hint + "\n";
  WriteStandardError(line);
}

}  // namespace batch
