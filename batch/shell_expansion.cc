#include "batch/shell_expansion.h"

#include "machine/shown_text.h"

#include <sys/stat.h>

#include <cctype>
#include <clocale>
#include <cstring>
#include <algorithm>
#include <functional>
#include <locale.h>

namespace batch {
namespace {

bool NamesEntryHere(const std::string& arg) {
  if (arg.empty() || arg.find('/') != std::string::npos) return false;
  struct stat st;
  return lstat(arg.c_str(), &st) == 0;  // a dangling link is an entry the shell lists too
}

// Case folded, as the dictionary order of the common locales compares first.
std::string Folded(std::string_view name) {
  std::string key;
  for (char c : name) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// Case folded and without punctuation, as older collations of the common
// locales compare first.
std::string FoldedAlnum(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return key;
}

using NotAfter = std::function<bool(const std::string&, const std::string&)>;

std::size_t PrefixIn(const std::vector<std::string>& names, const NotAfter& not_after) {
  std::size_t n = names.empty() ? 0 : 1;
  // The shell lists each match once.
  while (n < names.size() && names[n - 1] != names[n] && not_after(names[n - 1], names[n])) ++n;
  return n;
}

}  // namespace

std::size_t SortedPrefix(const std::vector<std::string>& names) {
  std::size_t best = PrefixIn(names, [](const std::string& a, const std::string& b) { return a < b; });
  best = std::max(best, PrefixIn(names, [](const std::string& a, const std::string& b) {
                    return Folded(a) <= Folded(b);
                  }));
  best = std::max(best, PrefixIn(names, [](const std::string& a, const std::string& b) {
                    return FoldedAlnum(a) <= FoldedAlnum(b);
                  }));
  // The shell sorts by the collation of its locale, which the environment
  // passes on; a locale this host lacks leaves the orders above.
  if (locale_t collation = newlocale(LC_COLLATE_MASK, "", static_cast<locale_t>(nullptr))) {
    best = std::max(best, PrefixIn(names, [collation](const std::string& a, const std::string& b) {
                      return strcoll_l(a.c_str(), b.c_str(), collation) <= 0;
                    }));
    freelocale(collation);
  }
  return best;
}

std::size_t ShellExpandedRun(const std::vector<std::string>& args) {
  std::vector<std::string> entries;
  for (const std::string& arg : args) {
    if (!NamesEntryHere(arg)) break;
    entries.push_back(arg);
  }
  std::size_t run = SortedPrefix(entries);
  return run >= 2 ? run : 0;
}

std::string ShownHostName(std::string_view name) { return machine::ShownText(name); }

}  // namespace batch
