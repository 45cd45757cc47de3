// Archives the oracle tests settled, as a table: each built by hand and
// tested in memory, with the verdict nomarch and arc gave (or, where they
// were lenient, the stricter verdict the damage sweep names).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "arcfmt/archive/reader.h"
#include "arcfmt/common/crc16.h"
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
  };
  for (const Finding& f : findings) {
    SCOPED_TRACE(f.name);
    arcfmt::MemoryFile file(f.archive.data(), f.archive.size());
    arcfmt::Status s = arcfmt::TestArchive(file);
    EXPECT_EQ(s.error, f.expected) << s.Message();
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
