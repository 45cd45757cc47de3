#include "tests/arcfmt/damage_kinds.h"

#include "arcfmt/archive/comments.h"
#include "arcfmt/archive/member_codec.h"
#include "arcfmt/common/codec_testing.h"
#include "arcfmt/common/crc16.h"
#include "arcfmt/common/lzw_hash.h"
#include "arcfmt/common/stream.h"
#include "arcfmt/compress/lzw_encode.h"

namespace arcfmt_test {
namespace {

using arcfmt::Error;
using arcfmt::testing::Bytes;
using arcfmt::testing::PackHigh;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void Put(Bytes* out, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One member of method holding data, whose header claims original, and the end entry.
Bytes Archive(std::uint8_t method, const Bytes& data, const Bytes& original) {
  Bytes a = {0x1A, method, 'K', 'I', 'N', 'D', '.', 'T', 'X', 'T', 0, 0, 0, 0, 0};
  Put(&a, static_cast<std::uint32_t>(data.size()), 4);
  Put(&a, 0x2A21, 2);
  Put(&a, 0x6000, 2);
  Put(&a, arcfmt::Crc16(0, original.data(), original.size()), 2);
  Put(&a, static_cast<std::uint32_t>(original.size()), 4);
  a.insert(a.end(), data.begin(), data.end());
  a.insert(a.end(), {0x1A, 0x00});
  return a;
}

// A squeezed stream: the tree's nodes, then the bits (least significant first).
Bytes Squeezed(const std::vector<std::pair<int, int>>& nodes, const std::vector<int>& bits) {
  Bytes out;
  Put(&out, static_cast<std::uint32_t>(nodes.size()), 2);
  for (auto [zero, one] : nodes) {
    Put(&out, static_cast<std::uint16_t>(zero), 2);
    Put(&out, static_cast<std::uint16_t>(one), 2);
  }
  Bytes packed((bits.size() + 7) / 8);
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) packed[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}
int Leaf(int value) { return -(value + 1); }
constexpr int kEnd = -257;

}  // namespace

std::vector<DamageKind> DamageKinds() {
  std::vector<DamageKind> rows;
  // The old crunch: "xyaaa" is x, y, a, then the code being defined ("aa",
  // not yet entered when the reader meets it). Named by another free slot.
  {
    arcfmt::LzwHashTable t(arcfmt::LzwVariant::kOldHash);
    const auto x = static_cast<std::uint16_t>(t.Single('x'));
    const auto y = static_cast<std::uint16_t>(t.Single('y'));
    const auto a = static_cast<std::uint16_t>(t.Single('a'));
    t.Add(x, 'y');
    t.Add(y, 'a');
    const unsigned defined = t.SlotFor(a, 'a');
    unsigned other = 0;
    while (t.used(other) || other == defined) ++other;
    rows.push_back({"old crunch, a free slot", "the code being defined, as it is", Archive(5, PackHigh({x, y, a, defined}), Text("xyaaa")),
                    true, true, Error::kOk});
    rows.push_back({"old crunch, a free slot", "another free slot in place of the code being defined",
                    Archive(5, PackHigh({x, y, a, other}), Text("xyaaa")), true, true, Error::kOk});
    // After x and a free slot f, "xx" is entered and then (f, 'y'): named
    // while f is still free, that string has no bytes.
    arcfmt::LzwHashTable u(arcfmt::LzwVariant::kOldHash);
    const unsigned xx = u.SlotFor(x, 'x');
    unsigned f = 0;
    while (u.used(f) || f == xx) ++f;
    u.Add(x, 'x');
    const unsigned through_f = u.Add(static_cast<std::uint16_t>(f), 'y');
    rows.push_back({"old crunch, a free slot", "then a string entered after it, while the slot is free",
                    Archive(5, PackHigh({x, f, y, through_f}), Text("xxxyxxy")), false, false, Error::kBadData});
  }
  // Squeezing: a text as we squeeze it, and "ABBA" by hand (A is 0, B 10,
  // the end code 11: 0 10 10 0 11).
  {
    Bytes text;
    for (int i = 0; i < 5; ++i) {
      const Bytes line = Text("the squeezed member of a bulletin board archive, squeezed by hand\r\n");
      text.insert(text.end(), line.begin(), line.end());
    }
    arcfmt::MemorySource source(text.data(), text.size());
    arcfmt::VectorSink squeezed;
    (void)arcfmt::EncodeMember(arcfmt::kSqueezed, source, squeezed);
    // The tree's entries follow the node count, two bytes each.
    auto with_entry = [&](int from, int to) {
      Bytes d = squeezed.bytes;
      const std::size_t entries = 2u * (d[0] | d[1] << 8);
      for (std::size_t i = 0; i < entries; ++i) {
        std::uint8_t* e = &d[2 + 2 * i];
        if (static_cast<std::int16_t>(e[0] | e[1] << 8) != from) continue;
        e[0] = static_cast<std::uint8_t>(to);
        e[1] = static_cast<std::uint8_t>(to >> 8);
        break;
      }
      return Archive(4, d, text);
    };
    rows.push_back({"squeeze tree, a leaf above 256", "the leaf of a stored as 353 (a + 256)",
                    with_entry(Leaf('a'), Leaf('a' + 256)), true, true, Error::kOk});
    rows.push_back({"squeeze tree, the end-code entry", "stored as 512 (the stated length ends the text first)",
                    with_entry(kEnd, Leaf(512)), true, true, Error::kOk});
    rows.push_back({"squeeze tree, the end-code entry", "turned into a node past the last", with_entry(kEnd, 200),
                    false, false, Error::kBadData});
    const std::vector<int> abba = {0, 1, 0, 1, 0, 0, 1, 1};
    rows.push_back({"squeeze tree, the end-code entry", "of ABBA turned into node 0 (a loop never walked)",
                    Archive(4, Squeezed({{Leaf('A'), 1}, {Leaf('B'), 0}}, abba), Text("ABBA")), true, true,
                    Error::kOk});
  }
  // Crunching: the width byte.
  {
    const Bytes text = Text("the width byte of a crunched member\r\nthe width byte of a crunched member\r\n");
    arcfmt::VectorSink crunched;
    arcfmt::LzwEncoder lzw(crunched, arcfmt::LzwVariant::kCrunch);
    lzw.Put(text.data(), text.size());
    lzw.Finish();
    Bytes wide = crunched.bytes;
    wide[0] = 13;
    rows.push_back({"crunch width byte", "13 in place of 12", Archive(8, wide, text), true, false, Error::kBadData});
  }
  // The comment trailer: its descriptor offset one byte off.
  {
    const Bytes text = Text("a stored member\r\n");
    Bytes a = Archive(2, text, text);
    arcfmt::Comments c;
    c.SetArchiveComment("A COMMENT");
    const Bytes trailer = arcfmt::SerializeComments(c, a.size());
    a.insert(a.end(), trailer.begin(), trailer.end());
    Bytes off = a;
    off[off.size() - 4] = static_cast<std::uint8_t>(off[off.size() - 4] + 1);
    rows.push_back({"comment trailer", "as written", a, true, true, Error::kOk});
    rows.push_back({"comment trailer", "the descriptor offset one byte on", off, true, true, Error::kOk});
    Bytes cut = a;
    cut.erase(cut.end() - 9);
    rows.push_back({"comment trailer", "a byte of the records gone", cut, true, true, Error::kOk});
  }
  return rows;
}

}  // namespace arcfmt_test
