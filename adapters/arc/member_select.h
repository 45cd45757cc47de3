// Choosing members and files by DOS patterns, which arc cannot do itself:
// it compares member names case-sensitively, DOS compares them in any case.
#ifndef ARCSWEEP_ADAPTERS_ARC_MEMBER_SELECT_H_
#define ARCSWEEP_ADAPTERS_ARC_MEMBER_SELECT_H_

#include <string>
#include <string_view>
#include <vector>

namespace adapters {

/// The names that match at least one of the DOS patterns (case-insensitive,
/// "*" and "?" as a directory search takes them), in the order of names, each once.
std::vector<std::string> SelectByPatterns(const std::vector<std::string>& names,
                                          const std::vector<std::string>& patterns);

/// The name part of a member pattern: what follows its last "\" or ":"
/// (members carry no directory).
std::string_view MemberPart(std::string_view pattern);

/// True when name fits a DOS directory entry: 1 to 8 characters, optionally
/// a dot and 1 to 3 more, none of them a dot; arc stores no other names faithfully.
bool IsShortName(std::string_view name);

/// True when a member name may be unpacked into a directory: a short name
/// that DOS can see (so a later pass over the directory finds the file again).
bool IsSafeMemberName(std::string_view name);

}  // namespace adapters

#endif  // ARCSWEEP_ADAPTERS_ARC_MEMBER_SELECT_H_
