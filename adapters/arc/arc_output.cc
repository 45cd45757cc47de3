/*
 * Turns arc's printed text into a test verdict or a member list. Both readers cut the text into
 * views of the caller's buffer, first by line and then by word, and copy into strings what they
 * return, so no result refers to the output afterwards. The test verdict rests on the last
 * non-blank line alone, while failing names are gathered from the whole text. The listing is
 * walked once, and its members are handed over only when the closing total agrees with the rows.
 */
#include "adapters/arc/arc_output.h"

#include <algorithm>

namespace adapters {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A final newline adds no empty line: "a\n" gives one line, "a\n\n" gives "a" and an empty one.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

/// The error count that line ends with, or -1 when it ends with no count.
/// The count may follow other text on the line: with "w" arc prints it right
/// after the name of a member that failed.
long CountOnLine(std::string_view line) {
  // Counting from the end lets any text come before the count: "S500.BAK 2 errors detected" has
  // "2" as its third word from the end.
  std::vector<std::string_view> words = Words(line);
  std::size_t n = words.size();
  if (n < 3 || words[n - 1] != "detected") return -1;
  std::string_view count = words[n - 3];
  if (words[n - 2] == "error") return count == "One" ? 1 : -1;
  if (words[n - 2] != "errors") return -1;
  if (count == "No") return 0;
  // Nine digits stay below the limit of a 32-bit long, so std::stol cannot throw for range.
  if (!AllDigits(count) || count.size() > 9) return -1;
  return std::stol(std::string(count));
}

bool IsRule(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (c != '=') return false;
  }
  return true;
}

}  // namespace

TestReport JudgeTest(std::string_view output) {
  TestReport report;
  static constexpr std::string_view kEntry = "Testing file:";
  // The search goes on one character after each match, not on the next line, because two entries
  // can share a line.
  for (std::size_t at = output.find(kEntry); at != std::string_view::npos; at = output.find(kEntry, at + 1)) {
    std::string_view rest = output.substr(at + kEntry.size());
    rest = rest.substr(0, rest.find('\n'));
    std::vector<std::string_view> words = Words(rest);
    if (words.empty()) continue;
    if (words.size() < 2 || words[1] != "okay") report.failed_members.emplace_back(words[0]);
  }
  std::vector<std::string_view> lines = Lines(output);
  while (!lines.empty() && Trim(lines.back()).empty()) lines.pop_back();
  long count = lines.empty() ? -1 : CountOnLine(lines.back());
  // Without a count the verdict stays kUnreadable and errors 0, yet failed_members may already
  // hold names.
  if (count < 0) return report;
  report.errors = count;
  report.verdict = count == 0 ? TestVerdict::kClean : TestVerdict::kErrors;
  return report;
}

bool ParseListing(std::string_view output, std::vector<Member>* members) {
  // The header and its rules, one row per member, the closing rules, the totals.
  std::vector<std::string_view> lines = Lines(output);
  std::size_t i = 0;
  for (;; ++i) {
    if (i == lines.size()) return false;
    std::vector<std::string_view> words = Words(lines[i]);
    if (words.size() >= 3 && std::all_of(words.begin(), words.end(), IsRule)) break;
  }
  // Rows collect here, so a table that is rejected later leaves the caller's vector as it was.
  std::vector<Member> found;
  for (++i; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    std::vector<std::string_view> words = Words(line);
    // A leading blank marks the closing rules, as a member row starts with its name in the first
    // column.
    if (!line.empty() && IsBlank(line.front())) {
      if (words.empty() || !std::all_of(words.begin(), words.end(), IsRule) || i + 1 >= lines.size()) return false;
      std::vector<std::string_view> total = Words(lines[i + 1]);
      if (total.size() < 2 || total[0] != "Total" || !AllDigits(total[1]) || total[1].size() > 9) return false;
      if (std::stoul(std::string(total[1])) != found.size()) return false;
      *members = std::move(found);
      return true;
    }
    // NAME LENGTH STOWAGE SF SIZE DD Mon YY TIME CRC: the name is all before LENGTH.
    if (words.size() < 10 || !AllDigits(words[words.size() - 9])) return false;
    // The nine words from LENGTH to CRC are counted from the end, the date being three of them, so
    // blanks within a name do no harm.
    std::string_view length = words[words.size() - 9];
    // Both views point into the same buffer, so the difference is the column where LENGTH starts.
    std::size_t name_end = static_cast<std::size_t>(length.data() - line.data());
    found.push_back(Member{std::string(Trim(line.substr(0, name_end))), std::string(words[words.size() - 8])});
  }
  return false;
}

std::vector<std::string> NamesOf(const std::vector<Member>& members) {
  std::vector<std::string> names;
  for (const Member& m : members) names.push_back(m.name);
  return names;
}

}  // namespace adapters
