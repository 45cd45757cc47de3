#include "support/program_search.h"

#include <cstdint>
#include <string>

#include "support/dos_utils.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/runtime.h"

namespace support {
namespace {

// The search keys live in the program's image, right after its prefix, so
// that the byte search can be pointed at them as at any other memory.
constexpr char kKeys[] = "PATH=\0\0\0";  // "PATH=", then one zero, then a pair of zeros
constexpr Word kPathKeyOffset = 0;
constexpr Word kPathKeyLength = 5;
constexpr Word kZeroOffset = 5;
constexpr Word kZeroPairOffset = 6;

constexpr Word kEnvironmentScan = 32767;
constexpr Word kOwnNameScan = 100;

// The longest program name a start takes (an open takes 79).
constexpr std::size_t kProgramNameMax = 63;

// A candidate counts only when it can be started under its whole name (a
// longer one would be cut on its start, or its open, into another name) and
// the host can start it: a DOS program of that name left on PATH would
// only fail every archive.
bool UsableCandidate(const Text255& full) {
  return full.size() <= kProgramNameMax && FileIsPresent(full) &&
         Machine().CheckProgram(full.view()) == machine::kOk;
}

Word KeysSegment() {
  Word seg = static_cast<Word>(PrefixSegment() + 0x10);
  machine::Arena& mem = Machine().Memory();
  for (Word i = 0; i < sizeof(kKeys) - 1; ++i) mem.WriteByte(seg, i, static_cast<Byte>(kKeys[i]));
  return seg;
}

Word EnvironmentSegment() { return Machine().Memory().ReadWord(PrefixSegment(), 0x2C); }

// Reads the zero-terminated text at seg:offset, at most limit bytes.
std::string ReadText(Word seg, DWord offset, DWord limit) {
  std::string s;
  machine::Arena& mem = Machine().Memory();
  for (DWord i = 0; i < limit; ++i) {
    Byte b = mem.ReadByte(seg, static_cast<Word>(offset + i));
    if (b == 0) break;
    s.push_back(static_cast<char>(b));
  }
  return s;
}

// Offset of the first empty text of the environment list, or -1 when no end
// lies within the first 32767 bytes.
std::int32_t EndOfList(Word env, Word keys) {
  machine::Arena& mem = Machine().Memory();
  if (mem.ReadByte(env, 0) == 0) return 0;
  std::int32_t pair = SearchBytes(FarPtr{0, env}, kEnvironmentScan, FarPtr{kZeroPairOffset, keys}, 2);
  if (pair < 0) return -1;
  return pair + 1;
}

// The program's own file name after the end of the environment list; false
// when no end of it lies within the bytes searched.
bool OwnName(Word env, Word keys, std::int32_t end, Text255* own_name) {
  DWord name_at = static_cast<DWord>(end) + 3;  // the empty text, then the 16-bit count
  FarPtr own{static_cast<Word>(name_at & 0xFFFF), env};
  std::int32_t zero = SearchBytes(own, kOwnNameScan, FarPtr{kZeroOffset, keys}, 1);
  if (zero < 0) return false;
  *own_name = Text255(ReadText(env, name_at, static_cast<DWord>(zero)));
  return true;
}

bool TryOwnDirectory(Word env, Word keys, std::int32_t end, const Text255& name, Text255* full) {
  Text255 own_name;
  if (!OwnName(env, keys, end, &own_name)) return false;
  *full = WithTrailingBackslash(DirectoryPart(own_name)) + name;
  return UsableCandidate(*full);
}

bool TryPath(Word env, Word keys, std::int32_t end, const Text255& name, Text255* full) {
  machine::Arena& mem = Machine().Memory();
  // Walk the entries; only an entry that begins with PATH= counts.
  DWord at = 0;
  while (static_cast<std::int32_t>(at) < end) {
    bool is_path = true;
    for (Word i = 0; i < kPathKeyLength; ++i) {
      if (mem.ReadByte(env, static_cast<Word>(at + i)) != mem.ReadByte(keys, static_cast<Word>(kPathKeyOffset + i))) {
        is_path = false;
        break;
      }
    }
    if (is_path) break;
    while (mem.ReadByte(env, static_cast<Word>(at)) != 0) ++at;
    ++at;
  }
  if (static_cast<std::int32_t>(at) >= end) return false;
  at += kPathKeyLength;
  for (;;) {
    std::string element;
    Byte b;
    while ((b = mem.ReadByte(env, static_cast<Word>(at))) != 0 && b != ';') {
      element.push_back(static_cast<char>(b));
      ++at;
    }
    // An element too long for a text would be cut into another path: skip it.
    if (!element.empty() && element.size() <= Text255::kMax) {
      *full = WithTrailingBackslash(Text255(element)) + name;
      if (UsableCandidate(*full)) return true;
    }
    if (b == 0) return false;
    ++at;
  }
}

}  // namespace

bool FileIsPresent(const Text255& name) {
  if (name.empty()) return false;
  // As the open it stands for, the test clears a code left pending before.
  PendingIoError();
  // An open for writing would take a hold: a run searching at the same
  // instant would meet it and take the program for absent.
  Word attr = 0;
  if (Machine().GetAttributes(name.view(), &attr) != machine::kOk) return false;
  return (attr & (machine::kAttrReadOnly | machine::kAttrDirectory)) == 0;
}

Text255 OwnDirectory() {
  Word keys = KeysSegment();
  Word env = EnvironmentSegment();
  std::int32_t end = EndOfList(env, keys);
  Text255 own_name;
  if (end < 0 || DosMajorMinor() < 768 || !OwnName(env, keys, end, &own_name)) return Text255();
  return DirectoryPart(own_name);
}

bool LocateOnPath(const Text255& name, Text255* full_name) {
  *full_name = name;
  Word keys = KeysSegment();
  Word env = EnvironmentSegment();
  std::int32_t end = EndOfList(env, keys);
  if (end >= 0) {
    if (DosMajorMinor() >= 768 && TryOwnDirectory(env, keys, end, name, full_name)) return true;
    if (TryPath(env, keys, end, name, full_name)) return true;
  }
  *full_name = name;
  return false;
}

}  // namespace support
