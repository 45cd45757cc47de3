#include "arcfmt/decompress/lzw_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "arcfmt/common/codec_testing.h"
#include "arcfmt/common/lzw_hash.h"
#include "arcfmt/compress/lzw_encode.h"

namespace arcfmt {
namespace {

using testing::Bytes;
using testing::PackHigh;
using testing::StopAfter;

DecodeResult Decode(const Bytes& stream, LzwVariant variant, Bytes* out = nullptr) {
  MemorySource source(stream.data(), stream.size());
  VectorSink sink;
  DecodeResult result = LzwDecode(source, sink, variant);
  if (out != nullptr) *out = sink.bytes;
  return result;
}

// Codes of `bits` bits, least significant bit first (one width throughout).
Bytes PackLow(const std::vector<unsigned>& codes, unsigned bits, Bytes prefix = {}) {
  Bytes out = prefix;
  std::uint64_t acc = 0;
  unsigned n = 0;
  for (unsigned c : codes) {
    acc |= std::uint64_t{c} << n;
    for (n += bits; n >= 8; n -= 8, acc >>= 8) out.push_back(static_cast<std::uint8_t>(acc));
  }
  if (n != 0) out.push_back(static_cast<std::uint8_t>(acc));
  return out;
}

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(LzwDecodeTest, FixedVectors) {
  // Written by our encoder and passed by nomarch -t and arc t (see
  // lzw_encode_test.cc); here decoded on their own.
  const Bytes want = Str("TOBEORNOTTOBEORTOBEORNOT");
  Bytes out;
  EXPECT_EQ(Decode({0x0c, 0x54, 0x9e, 0x08, 0x29, 0xf2, 0x44, 0x8a, 0x93, 0x27, 0x54, 0x02, 0x0e,
                    0x2c, 0xa8, 0x90, 0xa0, 0x41, 0x84},
                   LzwVariant::kCrunch, &out),
            DecodeResult::kDone);
  EXPECT_EQ(out, want);
  EXPECT_EQ(Decode({0x52, 0xb3, 0xdf, 0x08, 0x21, 0x48, 0x3d, 0xf4, 0xa6, 0x39, 0xc3, 0xdf,
                    0x52, 0xb6, 0x78, 0x48, 0xf2, 0x85, 0x37, 0xcf, 0xdc, 0xf2, 0x23, 0x48},
                   LzwVariant::kOldHash, &out),
            DecodeResult::kDone);
  EXPECT_EQ(out, want);
  // KwKwK: 'A', then the code being defined (257, "AA"), then 258 ("AAA").
  EXPECT_EQ(Decode(PackLow({'A', 257, 258}, 9), LzwVariant::kSquash, &out), DecodeResult::kDone);
  EXPECT_EQ(out, Str("AAAAAA"));
  // A clear ends its group: the rest of the 9-byte group is skipped.
  Bytes cleared = PackLow({'A', 'B', 256}, 9);
  cleared.resize(9, 0xFF);  // padding, whatever it holds
  Bytes after = PackLow({'C', 'C', 257}, 9);
  cleared.insert(cleared.end(), after.begin(), after.end());
  EXPECT_EQ(Decode(cleared, LzwVariant::kSquash, &out), DecodeResult::kDone);
  EXPECT_EQ(out, Str("ABCCCC"));
}

TEST(LzwDecodeTest, EndsOfInput) {
  Bytes out;
  // No width byte: nomarch and arc both refuse it.
  EXPECT_EQ(Decode({}, LzwVariant::kCrunch, &out), DecodeResult::kTruncated);
  EXPECT_EQ(Decode({12}, LzwVariant::kCrunch, &out), DecodeResult::kDone);
  EXPECT_TRUE(out.empty());
  // Fewer bits left than a code: ignored (the length check decides).
  EXPECT_EQ(Decode({'A', 0}, LzwVariant::kSquash, &out), DecodeResult::kDone);
  EXPECT_EQ(out, Str("A"));
  LzwHashTable table(LzwVariant::kOldHash);
  EXPECT_EQ(Decode(PackHigh({table.Single('x')}), LzwVariant::kOldHash, &out), DecodeResult::kDone);
  EXPECT_EQ(out, Str("x"));
}

TEST(LzwDecodeTest, MalformedStreams) {
  LzwHashTable old_table(LzwVariant::kOldHash);
  unsigned a = old_table.Single('a');
  unsigned unused = 0;
  while (old_table.used(unused) || unused == old_table.SlotFor(static_cast<std::uint16_t>(a), 'a'))
    ++unused;
  struct Case {
    const char* name;
    LzwVariant variant;
    Bytes stream;
  };
  const Case cases[] = {
      {"width byte 11", LzwVariant::kCrunch, PackLow({'A'}, 9, {11})},
      {"width byte 13", LzwVariant::kCrunch, PackLow({'A'}, 9, {13})},
      {"first code a clear", LzwVariant::kCrunch, PackLow({256, 'A'}, 9, {12})},
      {"first code undefined", LzwVariant::kSquash, PackLow({300}, 9)},
      {"code past the next free one", LzwVariant::kSquash, PackLow({'A', 258}, 9)},
      {"code past the next free one, later", LzwVariant::kSquash, PackLow({'A', 'B', 'C', 300}, 9)},
      {"undefined code after a clear", LzwVariant::kSquash, [] {
         Bytes s = PackLow({'A', 'B', 256}, 9);
         s.resize(9, 0);
         Bytes t = PackLow({257}, 9);
         s.insert(s.end(), t.begin(), t.end());
         return s;
       }()},
      {"hashed: first code a free slot", LzwVariant::kOldHash, PackHigh({unused, a})},
      {"hashed: two free slots in a row", LzwVariant::kOldHash, PackHigh({a, unused, unused + 1})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.stream, c.variant), DecodeResult::kBadData) << c.name;
  }
}

// The old crunch: a code naming a free slot is the string being defined
// (the previous string and its first byte), whichever free slot it names,
// and the next string is entered with that code as its prefix, as nomarch
// and arc read such streams. That string reads once the slot is filled.
TEST(LzwDecodeTest, HashedFreeSlotIsTheStringBeingDefined) {
  for (LzwVariant variant : {LzwVariant::kOldHash, LzwVariant::kNewHash}) {
    LzwHashTable t(variant);
    const auto a = static_cast<std::uint16_t>(t.Single('a'));
    const auto b = static_cast<std::uint16_t>(t.Single('b'));
    const auto c = static_cast<std::uint16_t>(t.Single('c'));
    // Replays the decoder's entries: after "a" and the free slot x, "aa"
    // is entered; after "b", (x, 'b'); after "c", "bc", which fills x.
    t.Add(a, 'a');
    const unsigned x = t.SlotFor(b, 'c');
    ASSERT_FALSE(t.used(x));
    const unsigned through_x = t.Add(static_cast<std::uint16_t>(x), 'b');
    ASSERT_NE(through_x, x);
    ASSERT_EQ(t.Add(b, 'c'), x);
    LzwHashTable fresh(variant);
    unsigned other = 0;  // a free slot that is not the one being defined
    while (fresh.used(other) || other == fresh.SlotFor(a, 'a')) ++other;

    Bytes out;
    EXPECT_EQ(Decode(PackHigh({a, other}), variant, &out), DecodeResult::kDone);
    EXPECT_EQ(out, Str("aaa"));
    EXPECT_EQ(Decode(PackHigh({a, x, b, c, through_x}), variant, &out), DecodeResult::kDone);
    EXPECT_EQ(out, Str("aaabcbcb"));
    // Named while x is still free, the string through it has no bytes.
    EXPECT_EQ(Decode(PackHigh({a, x, b, through_x}), variant), DecodeResult::kBadData);
  }
}

class FailingSource : public ByteSource {
 public:
  std::size_t Get(std::uint8_t*, std::size_t) override {
    failed_ = true;
    return 0;
  }
  bool failed() const override { return failed_; }

 private:
  bool failed_ = false;
};

Bytes Encode(const Bytes& data, LzwVariant variant) {
  VectorSink sink;
  LzwEncoder encoder(sink, variant);
  encoder.Put(data.data(), data.size());
  encoder.Finish();
  return sink.bytes;
}

TEST(LzwDecodeTest, ReadFailureAndStoppedSink) {
  constexpr LzwVariant kAll[] = {LzwVariant::kOldHash, LzwVariant::kNewHash, LzwVariant::kCrunch,
                                 LzwVariant::kSquash};
  Bytes data(2000000, 0);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 251 ^ i / 4000);
  for (LzwVariant variant : kAll) {
    FailingSource failing;
    VectorSink sink;
    EXPECT_EQ(LzwDecode(failing, sink, variant), DecodeResult::kReadFailed);
    Bytes stream = Encode(data, variant);
    MemorySource source(stream.data(), stream.size());
    StopAfter stop(100000);
    EXPECT_EQ(LzwDecode(source, stop, variant), DecodeResult::kStopped);
    EXPECT_LE(stop.calls, 3);  // blocks of 64 KiB, never a Put per string
  }
}

// Random streams and damaged valid ones: never a crash or a hang (run under
// the sanitizers), and an output never larger than the strings allow.
TEST(LzwDecodeTest, ArbitraryInputIsSafe) {
  constexpr LzwVariant kAll[] = {LzwVariant::kOldHash, LzwVariant::kNewHash, LzwVariant::kCrunch,
                                 LzwVariant::kSquash};
  std::mt19937 rng(12345);
  Bytes text;
  for (int i = 0; i < 60000; ++i) text.push_back(static_cast<std::uint8_t>("abcab cabd\n"[rng() % 11]));
  for (LzwVariant variant : kAll) {
    Bytes valid = Encode(text, variant);
    for (int round = 0; round < 300; ++round) {
      Bytes stream;
      if (round % 2 == 0) {
        stream.resize(rng() % 3000);
        for (auto& b : stream) b = static_cast<std::uint8_t>(rng());
        if (variant == LzwVariant::kCrunch && !stream.empty() && round % 4 == 0) stream[0] = 12;
      } else {
        stream = valid;
        for (int flips = 1 + rng() % 4; flips > 0; --flips) stream[rng() % stream.size()] ^= 1u << (rng() % 8);
        if (round % 3 == 0) stream.resize(rng() % stream.size());
      }
      Bytes out;
      DecodeResult r = Decode(stream, variant, &out);
      EXPECT_NE(r, DecodeResult::kStopped);
      EXPECT_LE(out.size(), stream.size() * 8 * 8192);
    }
  }
}

}  // namespace
}  // namespace arcfmt
