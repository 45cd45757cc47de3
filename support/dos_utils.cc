#include "support/dos_utils.h"

#include "machine/arena.h"
#include "machine/dos.h"
#include "support/runtime.h"

namespace support {

Word BlockEndAtStart = 0;

namespace {

// The module's register record for its INT 21h calls.
Regs dos_regs;

// Offset of the environment segment word in the program segment prefix.
constexpr Word kEnvSegmentOffset = 0x2C;
// The largest environment block DOS builds; a walk never goes past it, so a
// block without its closing zero cannot run the walk through memory.
constexpr DWord kEnvLimit = 32768;

Regs& FreshRegs(Byte function) {
  dos_regs = Regs{};
  dos_regs.set_ah(function);
  return dos_regs;
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The zero-terminated text at env:offset, cut at 255 characters and at the
// block's limit.
Text255 TextAt(const machine::Arena& arena, Word env, DWord offset) {
  Text255 text;
  for (; offset < kEnvLimit && text.size() < Text255::kMax; ++offset) {
    char c = static_cast<char>(arena.ReadByte(env, static_cast<Word>(offset)));
    if (c == '\0') break;
    text += c;
  }
  return text;
}

bool AbsoluteDiskIo(bool write, Byte drive, Word first_sector, Word count, FarPtr buffer) {
  machine::Dos& dos = Machine();
  const machine::DiskIoError err =
      dos.AbsoluteDiskIo(drive, write, first_sector, count, dos.Memory().At(buffer.segment, buffer.offset));
  LastDosError = err ? Word{*err} : Word{machine::kOk};
  return !err;
}

}  // namespace

Word DosMajorMinor() {
  Regs& r = FreshRegs(0x30);
  DosCall(r);
  return static_cast<Word>(r.al() * 256 + r.ah());
}

char CurrentDriveLetter() {
  Regs& r = FreshRegs(0x19);
  DosCall(r);
  return static_cast<char>('A' + r.al());
}

Text255 EnvValue(const Text255& name) {
  if (name.empty()) return Text255();
  Text255 key;
  for (char c : name.view()) key += UpperAscii(c);
  if (key.Last() != '=') key += '=';
  if (key == "=") key = "==";  // "=" and "==" both ask for the program's own name

  const machine::Arena& arena = Machine().Memory();
  const Word env = arena.ReadWord(PrefixSegment(), kEnvSegmentOffset);
  DWord offset = 0;
  while (offset < kEnvLimit && arena.ReadByte(env, static_cast<Word>(offset)) != 0) {
    // Walk the whole entry; only its first 255 characters are kept.
    Text255 entry;
    while (offset < kEnvLimit) {
      char c = static_cast<char>(arena.ReadByte(env, static_cast<Word>(offset)));
      ++offset;
      if (c == '\0') break;
      entry += c;
    }
    if (entry.size() >= key.size() && entry.view().substr(0, key.size()) == key.view()) {
      return entry.Copy(key.size() + 1, Text255::kMax);
    }
  }
  if (offset >= kEnvLimit || key != "==") return Text255();
  // Past the closing zero: a 16-bit count, then the program's full file name.
  return TextAt(arena, env, offset + 3);
}

Byte SelectDriveLetter(char letter) {
  letter = UpperAscii(letter);
  if (static_cast<unsigned char>(letter) > 'z') return 0;
  Regs& r = FreshRegs(0x0E);
  r.set_dl(static_cast<Byte>(letter - 'A'));
  DosCall(r);
  return r.al();
}

Byte LogicalDriveCount() {
  Regs& r = FreshRegs(0x19);
  DosCall(r);
  Byte drive = r.al();
  FreshRegs(0x0E).set_dl(drive);
  DosCall(dos_regs);
  return dos_regs.al();
}

bool ReadSectors(Byte drive, Word first_sector, Word count, FarPtr buffer) {
  return AbsoluteDiskIo(false, drive, first_sector, count, buffer);
}

bool WriteSectors(Byte drive, Word first_sector, Word count, FarPtr buffer) {
  return AbsoluteDiskIo(true, drive, first_sector, count, buffer);
}

bool DiskSpace(Byte drive, DiskSpaceInfo& info) {
  Regs& r = FreshRegs(0x36);
  r.set_dl(drive);
  DosCall(r);
  if (r.ax == 0xFFFF) return false;
  info.sectors_per_cluster = r.ax;
  info.free_clusters = r.bx;
  info.bytes_per_sector = r.cx;
  info.total_clusters = r.dx;
  return true;
}

void InitDosUtilities() { BlockEndAtStart = FreeListBase(); }

Word FreeListBase() {
  FarPtr p = FreeListPointer();
  if (p.offset == 0) return static_cast<Word>(p.segment + 0x1000);
  return static_cast<Word>(p.segment + p.offset / 16);
}

std::int32_t LinearDistance(FarPtr a, FarPtr b) {
  return static_cast<std::int32_t>(16 * std::int32_t{a.segment} + a.offset) -
         static_cast<std::int32_t>(16 * std::int32_t{b.segment} + b.offset);
}

bool ResizeProgramBlock(Word& paragraphs) {
  Regs& r = FreshRegs(0x4A);
  r.es = PrefixSegment();
  r.bx = paragraphs;
  DosCall(r);
  paragraphs = r.bx;
  return !r.carry();
}

}  // namespace support
