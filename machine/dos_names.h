// DOS views of host names: visibility, case folding and wildcard matching.
#ifndef ARCSWEEP_MACHINE_DOS_NAMES_H_
#define ARCSWEEP_MACHINE_DOS_NAMES_H_

#include <string>
#include <string_view>

namespace machine {

/// True when DOS can see the host name: not empty, and no control character,
/// blank or one of `" * + , / : ; < = > ? [ \ ] |`.
bool IsVisibleName(std::string_view name);

/// True when name holds `*` or `?`.
bool HasWildcard(std::string_view name);

/// name with the ASCII letters a..z in upper case; other bytes unchanged.
std::string UpperAscii(std::string_view name);
/// name with the ASCII letters A..Z in lower case; other bytes unchanged.
std::string LowerAscii(std::string_view name);

/// DOS wildcard match, case-insensitive for ASCII letters. Name and pattern
/// split at their last dot into base and extension ("." and ".." are all
/// base); `*` matches any run within its part, `?` one character or nothing
/// at the end of its part; "*.*" matches every name.
bool MatchesPattern(std::string_view name, std::string_view pattern);

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_DOS_NAMES_H_
