// Archives the oracle tests settled, as a table: each built by hand and
// tested in memory, with the verdict nomarch and arc gave (or, where they
// were lenient, the stricter verdict the damage sweep names).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "arcfmt/archive/reader.h"
#include "arcfmt/common/crc16.h"
#include "arcfmt/common/format.h"
#include "arcfmt/common/status.h"
#include "arcfmt/common/stream.h"
#include "tests/arcfmt/damage_kinds.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One member of method with data, claiming original as its contents, then the end entry.
Bytes Archive(std::uint8_t method, const Bytes& data, const Bytes& original) {
  Bytes a = {0x1A, method, 'M', '.', 'B', 'I', 'N', 0, 0, 0, 0, 0, 0, 0, 0};
  auto put = [&a](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) a.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(static_cast<std::uint32_t>(data.size()), 4);
  put(0x2A21, 2);
  put(0x6000, 2);
  put(arcfmt::Crc16(0, original.data(), original.size()), 2);
  put(static_cast<std::uint32_t>(original.size()), 4);
  a.insert(a.end(), data.begin(), data.end());
  a.insert(a.end(), {0x1A, 0x00});
  return a;
}

Bytes Hex(const char* hex) {
  Bytes b;
  for (const char* p = hex; p[0] != 0 && p[1] != 0; p += 2)
    b.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
  return b;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Finding {
  const char* name;
  Bytes archive;
  arcfmt::Error expected;
};

TEST(OracleFindings, Verdicts) {
  const Finding findings[] = {
      // nomarch says "error" and arc "File packed with 0 bits": the width byte is missing.
      {"a crunched member with no data bytes", Archive(8, {}, {}), arcfmt::Error::kTruncatedData},
      // arc refuses any width but 12; nomarch ignores the byte (a named row of the sweep).
      {"a crunched member whose width byte is 13", Archive(8, {13, 'A', 0x00}, {'A'}), arcfmt::Error::kBadData},
      // A run of 255 where the header says 300 equal bytes: nomarch passes such
      // members when the CRC of the two lengths agrees; we check the length.
      {"a packed run shorter than the stated length", Archive(3, {'A', 0x90, 0xFF}, Bytes(300, 'A')),
       arcfmt::Error::kBadLength},
      {"a packed run of the stated length", Archive(3, {'A', 0x90, 0xFF}, Bytes(255, 'A')), arcfmt::Error::kOk},
      // The empty member of method 9 is no data at all, and sound in both readers.
      {"an empty squashed member", Archive(9, {}, {}), arcfmt::Error::kOk},
      {"an empty crunched member (the width byte alone)", Archive(8, {12}, {}), arcfmt::Error::kOk},
      // unar reads crushed and distilled members to their stated length, as
      // squeezed ones: what follows is not read.
      {"a distilled member read to its stated length", Archive(11, Hex("0400097c0802284811"), {'x', 0}),
       arcfmt::Error::kOk},
      {"a crushed member cut short of its stated length", Archive(10, Hex("c2"), {'a', 'a', 'a'}),
       arcfmt::Error::kTruncatedData},
  };
  for (const Finding& f : findings) {
    SCOPED_TRACE(f.name);
    arcfmt::MemoryFile file(f.archive.data(), f.archive.size());
    arcfmt::Status s = arcfmt::TestArchive(file);
    EXPECT_EQ(s.error, f.expected) << s.Message();
  }
}

// Crushed and distilled members that unar 1.10 unpacked to these bytes (each
// after a stored member, as the oracle test gives them to it): our fixture
// writer's output, and two streams built by hand for what it never writes.
TEST(OracleFindings, PakMembersUnarUnpacked) {
  const std::string hello = "hello hello hello world, hello world!\r\n";
  const std::string runs = std::string(300, 'a') + std::string(5, '\x90') + [] {
    std::string s;
    for (int i = 0; i < 20; ++i) s += "ab";
    return s;
  }();
  const std::string cat = "the cat sat on the mat; ";
  const std::string repeat = cat + cat + cat + "a dog sat on the log. " + cat + cat;
  const struct {
    const char* name;
    std::uint8_t method;
    const char* stream;
    std::string original;
  } members[] = {
      {"crushed text", arcfmt::kCrushed, "d09461c3e60dc8dcbe04c49d3772d89061698a6bfb9009d1402100", hello},
      {"crushed runs", arcfmt::kCrushed, "c240fa07c9052480ee084018b19cfbdec6af4cd376251600", runs},
      {"crushed repeats", arcfmt::kCrushed,
       "e8a02903624c183a20e61a106fdc808ca3adb1d31549353d591a9677fbc497cd07c808dd49181064de9c452ab524b62c97de22f83"
       "dae9aa764bb3b9be73c010900",
       repeat},
      {"crushed: the code being defined (by hand)", arcfmt::kCrushed, "c20e", "aaa"},
      {"distilled text", arcfmt::kDistilled,
       "1a0009244e9004a06387113f040c0840f04710a3480c1c684c644802040a0a2c646c2fa0fd353728ca74", hello},
      {"distilled runs", arcfmt::kDistilled, "0e00090e21ca3c0a40001c4f6f0c20454040c14210081878023b2100", runs},
      {"distilled repeats", arcfmt::kDistilled,
       "2a00095923790280a54c2347040c28412040c12349962e398080a993ca95142c48c0c0b2254daa1c3c2cca04428406120c4c2006b"
       "9836a975f349c7cb033d8fec93f2f537a36d4d500",
       repeat},
      {"distilled: a match before the start (by hand)", arcfmt::kDistilled, "0400097c0802284811",
       std::string("x\0x\0", 4)},
  };
  for (const auto& m : members) {
    SCOPED_TRACE(m.name);
    const Bytes archive = Archive(m.method, Hex(m.stream), Text(m.original));
    arcfmt::MemoryFile file(archive.data(), archive.size());
    arcfmt::ArchiveReader reader(file);
    arcfmt::Entry entry;
    ASSERT_TRUE(reader.Next(&entry).ok());
    arcfmt::VectorSink out;
    arcfmt::Status s = reader.Extract(out);
    EXPECT_TRUE(s.ok()) << s.Message();
    EXPECT_EQ(out.bytes, Text(m.original));
  }
}

// The kinds of damage judged by their content, with the verdict nomarch and
// arc gave each (the oracle test kinds asks them again): where both pass,
// we pass; where either fails, we report the damage.
TEST(OracleFindings, KindsJudgedByTheContent) {
  for (const arcfmt_test::DamageKind& k : arcfmt_test::DamageKinds()) {
    SCOPED_TRACE(k.kind + ": " + k.damage);
    if (k.nomarch_passes && k.arc_passes) {
      EXPECT_EQ(k.ours, arcfmt::Error::kOk);
    }
    arcfmt::MemoryFile file(k.archive.data(), k.archive.size());
    arcfmt::Status s = arcfmt::TestArchive(file);
    if (s.ok()) {
      arcfmt::ArchiveReader reader(file);
      arcfmt::Entry e;
      while ((s = reader.Next(&e)).ok() && !e.end) {
      }
      arcfmt::Comments comments;
      if (s.ok()) s = reader.ReadComments(&comments);
    }
    EXPECT_EQ(s.error, k.ours) << s.Message();
  }
}

}  // namespace
