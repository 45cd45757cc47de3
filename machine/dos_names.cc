#include "machine/dos_names.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace machine {
namespace {

constexpr std::string_view kInvisibleChars = "\"*+,/:;<=>?[\\]| ";

// The bytes no visible name holds, as a table: every directory entry is
// tested, so this runs once per entry of a search.
constexpr std::array<bool, 256> MakeInvisibleTable() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table[0x7F] = true;
  for (char c : kInvisibleChars) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 256> kInvisible = MakeInvisibleTable();

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Splits at the last dot; "." and ".." have no extension.
void SplitName(std::string_view name, std::string_view* base, std::string_view* ext) {
  std::size_t dot = name.rfind('.');
  if (name == "." || name == ".." || dot == std::string_view::npos) {
    *base = name;
    *ext = {};
    return;
  }
  *base = name.substr(0, dot);
  *ext = name.substr(dot + 1);
}

// Matches one part. match[j] tells whether pattern[i..] matches name[j..];
// filled from the end of the pattern backwards.
bool MatchPart(std::string_view name, std::string_view pat) {
  const std::size_t n = name.size();
  // Rows on the stack for every name a host directory can hold; a search
  // matches each entry of its directory.
  constexpr std::size_t kRowOnStack = 256;
  std::array<char, 2 * (kRowOnStack + 1)> stack_rows;
  std::vector<char> heap_rows;
  char* rows = stack_rows.data();
  if (n > kRowOnStack) {
    heap_rows.resize(2 * (n + 1));
    rows = heap_rows.data();
  }
  char* next = rows;
  char* cur = rows + n + 1;
  std::fill(rows, rows + 2 * (n + 1), 0);
  next[n] = 1;  // empty pattern matches only the empty rest
  for (std::size_t i = pat.size(); i-- > 0;) {
    const char p = pat[i];
    for (std::size_t j = n + 1; j-- > 0;) {
      if (p == '*') {
        cur[j] = next[j] || (j < n && cur[j + 1]);
      } else if (p == '?') {
        cur[j] = (j < n) ? next[j + 1] : next[j];
      } else {
        cur[j] = j < n && Lower(name[j]) == Lower(p) && next[j + 1];
      }
    }
    std::swap(next, cur);
  }
  return next[0] != 0;
}

}  // namespace

bool IsVisibleName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (kInvisible[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

std::string UpperAscii(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string LowerAscii(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = Lower(c);
  return out;
}

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  if (pattern == "*.*") return true;
  std::string_view nb, ne, pb, pe;
  SplitName(name, &nb, &ne);
  SplitName(pattern, &pb, &pe);
  return MatchPart(nb, pb) && MatchPart(ne, pe);
}

}  // namespace machine
