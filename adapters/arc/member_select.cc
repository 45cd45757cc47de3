/*
 * Picks names by DOS patterns and decides which names fit the short DOS form. Selection drops any
 * directory or drive from a pattern before matching, so "C:\DIR\*.TXT" is matched as "*.TXT".
 */
#include "adapters/arc/member_select.h"

#include <set>

#include "machine/dos_names.h"

namespace adapters {

std::vector<std::string> SelectByPatterns(const std::vector<std::string>& names,
                                          const std::vector<std::string>& patterns) {
  std::vector<std::string> chosen;
  std::set<std::string> seen;
  for (const std::string& name : names) {
    for (const std::string& pattern : patterns) {
      if (!machine::MatchesPattern(name, MemberPart(pattern))) continue;
      // A name listed twice is chosen once, at its first place.
      if (seen.insert(name).second) chosen.push_back(name);
      break;
    }
  }
  return chosen;
}

std::string_view MemberPart(std::string_view pattern) {
  std::size_t cut = pattern.find_last_of("\\:");
  return cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
}

bool IsShortName(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8) return false;
  if (dot == std::string_view::npos) return true;
  std::string_view ext = name.substr(dot + 1);
  // The dot search matters for "A.B.C": its rest "B.C" is three long and passes the size check.
  return !ext.empty() && ext.size() <= 3 && ext.find('.') == std::string_view::npos;
}

bool IsSafeMemberName(std::string_view name) {
  return IsShortName(name) && machine::IsVisibleName(name);
}

}  // namespace adapters
