// The text and path module: extensions, directory parts, absolute names and
// a byte-pattern search over conventional memory. No state; nothing fails.
//
// A character in {zero character, ":", "\"} ends a directory part, and a
// text that ends in one of them (or is empty) needs no added "\".
#ifndef ARCSWEEP_SUPPORT_PATHS_H_
#define ARCSWEEP_SUPPORT_PATHS_H_

#include <cstdint>

#include "machine/types.h"
#include "support/text255.h"

namespace support {

/// name with its extension (the text after its last dot, when no "\" follows
/// that dot) replaced by ext, or name + "." + ext when it has none.
Text255 ApplyExtension(const Text255& name, const Text255& ext);

/// The directory part of path: "" when path holds no delimiter, the drive
/// and root kept ("C:", "C:\", "\"), otherwise without the closing "\".
Text255 DirectoryPart(const Text255& path);

/// text + "\" unless text is empty or already ends in a delimiter.
Text255 WithTrailingBackslash(const Text255& text);

/// name as an absolute name with drive letter, built from the current
/// directory of its drive; "." and ".." stay as written, case is kept.
Text255 ExpandPath(const Text255& name);

/// Position (from 0) of the first occurrence of the pattern bytes in the area
/// bytes, both far addresses in conventional memory; -1 when there is none or
/// the pattern is empty or longer than the area.
std::int32_t SearchBytes(machine::FarPtr area, machine::Word area_length, machine::FarPtr pattern,
                         machine::Word pattern_length);

/// SearchBytes with "a".."z" folded to "A".."Z" on both sides.
std::int32_t SearchBytesNoCase(machine::FarPtr area, machine::Word area_length, machine::FarPtr pattern,
                               machine::Word pattern_length);

}  // namespace support

#endif  // ARCSWEEP_SUPPORT_PATHS_H_
