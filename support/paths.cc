#include "support/paths.h"

#include <string_view>

#include "machine/arena.h"
#include "support/files.h"
#include "support/runtime.h"

namespace support {

namespace {

constexpr std::string_view kPathDelimiters("\0:\\", 3);
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// How many characters after a dot are looked at for a "\" that makes the dot
// part of a directory name.
constexpr std::size_t kExtensionScan = 64;
// How many characters after the colon of a drive-relative name are kept.
constexpr std::size_t kDriveRelativeRest = 100;

bool IsDelimiter(char c) { return kPathDelimiters.find(c) != std::string_view::npos; }

// Position of the last dot in dot_pos (0: none); true when that dot starts
// an extension, i.e. no "\" follows within the next 64 characters.
bool FindExtension(const Text255& name, std::size_t& dot_pos) {
  dot_pos = name.LastPos('.');
  if (dot_pos == 0) return false;
  return name.Copy(dot_pos + 1, kExtensionScan).Pos('\\') == 0;
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

machine::Byte ByteAt(const machine::Arena& arena, machine::FarPtr base, machine::DWord index) {
  return *arena.At((machine::Arena::Linear(base) + index) & (machine::Arena::kSize - 1));
}

template <typename Fold>
std::int32_t Search(machine::FarPtr area, machine::Word area_length, machine::FarPtr pattern,
                    machine::Word pattern_length, Fold fold) {
  if (pattern_length == 0 || area_length < pattern_length) return -1;
  const machine::Arena& arena = Machine().Memory();
  const machine::Byte first = fold(ByteAt(arena, pattern, 0));
  const machine::DWord last_start = machine::DWord{area_length} - pattern_length;
  for (machine::DWord s = 0; s <= last_start; ++s) {
    if (fold(ByteAt(arena, area, s)) != first) continue;
    machine::DWord i = 1;
    while (i < pattern_length && fold(ByteAt(arena, area, s + i)) == fold(ByteAt(arena, pattern, i))) ++i;
    if (i == pattern_length) return static_cast<std::int32_t>(s);
  }
  return -1;
}

}  // namespace

Text255 ApplyExtension(const Text255& name, const Text255& ext) {
  std::size_t dot_pos = 0;
  if (FindExtension(name, dot_pos)) return name.Left(dot_pos) + ext;
  return name + "." + ext;
}

Text255 DirectoryPart(const Text255& path) {
  std::size_t i = path.size();
  while (i > 0 && !IsDelimiter(path.At(i))) --i;
  if (i == 0) return Text255();
  if (i == 1) return path.Left(1);
  if (path.At(i) == '\\' && path.At(i - 1) != ':') return path.Left(i - 1);
  return path.Left(i);
}

Text255 WithTrailingBackslash(const Text255& text) {
  if (text.empty() || IsDelimiter(text.Last())) return text;
  return text + "\\";
}

// The current directory is taken whole (at most "X:\" and 64 characters):
// cutting it would name a different directory.
Text255 ExpandPath(const Text255& name) {
  const std::size_t colon = name.Pos(':');
  if (colon != 0) {
    if (colon < name.size() && name.At(colon + 1) == '\\') return name;
    const std::size_t letter = kAlphabet.find(UpperAscii(name.At(1)));
    const Byte drive = letter == std::string_view::npos ? 0 : static_cast<Byte>(letter + 1);
    return WithTrailingBackslash(GetCurrentDir(drive)) + name.Copy(colon + 1, kDriveRelativeRest);
  }
  const Text255 dir = GetCurrentDir(0);
  if (!name.empty() && name.At(1) == '\\') return dir.Left(2) + name;
  return WithTrailingBackslash(dir) + name;
}

std::int32_t SearchBytes(machine::FarPtr area, machine::Word area_length, machine::FarPtr pattern,
                         machine::Word pattern_length) {
  return Search(area, area_length, pattern, pattern_length, [](machine::Byte b) { return b; });
}

std::int32_t SearchBytesNoCase(machine::FarPtr area, machine::Word area_length, machine::FarPtr pattern,
                               machine::Word pattern_length) {
  return Search(area, area_length, pattern, pattern_length, [](machine::Byte b) {
    return (b >= 'a' && b <= 'z') ? static_cast<machine::Byte>(b - 'a' + 'A') : b;
  });
}

}  // namespace support
