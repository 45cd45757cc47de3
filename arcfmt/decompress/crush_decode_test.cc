#include "arcfmt/decompress/crush_decode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "arcfmt/common/codec_testing.h"
#include "arcfmt/common/crush_model.h"
#include "arcfmt/common/lsb_bits_testing.h"
#include "arcfmt/compress/lsb_bit_output.h"

namespace arcfmt {
namespace {

using testing::Bytes;
using testing::LsbBits;

// Codes while the flag bit stands: a literal, or a string code of width bits.
std::pair<int, std::uint32_t> Flag(bool string) { return {1, string ? 1u : 0u}; }

TEST(CrushDecode, Streams) {
  testing::ExpectStreams(CrushDecode, {
      {"empty", {}, DecodeResult::kTruncated, ""},
      {"the end code alone", LsbBits({Flag(true), {1, 0}}), DecodeResult::kDone, ""},
      {"a literal and the end", LsbBits({Flag(false), {8, 'A'}, Flag(true), {1, 0}}), DecodeResult::kDone, "A"},
      // 'a', then 257 before it is defined: 'a' and its own first byte (unar
      // writes "aaa" for it).
      {"the code being defined", LsbBits({Flag(false), {8, 'a'}, Flag(true), {1, 1}, Flag(true), {1, 0}}),
       DecodeResult::kDone, "aaa"},
      {"a string code first", LsbBits({Flag(true), {1, 1}}), DecodeResult::kBadData, ""},
      // Five literals define 257 to 260 and widen string codes to 3 bits:
      // 262 lies past 261, the code about to be defined.
      {"a code not defined yet",
       LsbBits({Flag(false), {8, 'a'}, Flag(false), {8, 'b'}, Flag(false), {8, 'c'}, Flag(false), {8, 'd'},
                Flag(false), {8, 'e'}, Flag(true), {3, 6}}),
       DecodeResult::kBadData, "abcde"},
      {"cut inside a literal", LsbBits({Flag(false), {8, 'A'}, Flag(false), {4, 0}}), DecodeResult::kTruncated,
       "A"},
      {"no end code", LsbBits({Flag(false), {8, 'A'}}), DecodeResult::kTruncated, "A"},
  });
}

// Each string chained onto the one before ('a', 'a', then every code the
// last one defined) fills the table with strings of 'a' up to 7937 bytes
// long, all marked used; the first replacement that follows links a string
// onto itself. Its code is bad data, after the 15 MB before it.
TEST(CrushDecode, AStringLinkedOntoItselfIsBadData) {
  VectorSink stream;
  LsbBitOutput bits(stream);
  auto model = std::make_unique<CrushModel>();
  model->Reset();
  std::uint64_t length = 0;
  std::uint8_t text[kCrushCodes];
  auto emit = [&](int code) {
    std::uint32_t form = 0;
    const int n = model->Form(code, &form);
    bits.Write(n, form);
    CrushModel::Change change;
    const bool followed = model->Take(code, &change);
    if (followed) length += static_cast<std::uint64_t>(model->StringBackwards(code, text));
    return std::make_pair(followed, change);
  };
  emit('a');
  auto [followed, change] = emit('a');
  while (!change.replaced) std::tie(followed, change) = emit(change.node);
  ASSERT_TRUE(followed);
  std::tie(followed, change) = emit(change.node);
  EXPECT_FALSE(followed);
  ASSERT_TRUE(bits.Finish());

  MemorySource src(stream.bytes.data(), stream.bytes.size());
  CountingSink out;
  EXPECT_EQ(CrushDecode(src, out), DecodeResult::kBadData);
  EXPECT_EQ(out.count(), length);
  EXPECT_GT(length, 15'000'000u);
}

}  // namespace
}  // namespace arcfmt
