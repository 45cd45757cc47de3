#include "arcfmt/compress/distill_encode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "arcfmt/common/codec_testing.h"
#include "arcfmt/decompress/distill_decode.h"

namespace arcfmt {
namespace {

using testing::Bytes;
using testing::Cat;

Bytes Noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<std::uint8_t>(rng());
  return b;
}

TEST(DistillEncode, RoundTrips) {
  const Bytes far = Noise(8000, 1);  // matched again from 8000 back: offsets with 7 low bits
  const struct {
    const char* name;
    Bytes in;
    std::size_t most;  ///< the stream is at most this long
  } cases[] = {
      {"empty", {}, 8},
      {"one byte", {'x'}, 8},
      {"a run (matches overlapping what they write)", Bytes(5000, 'a'), 200},
      {"noise repeated from far back", Cat(far, far), 8000 * 9 / 8 + 1000},
      {"noise", Noise(20000, 2), 20000 * 9 / 8 + 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VectorSink stream;
    ASSERT_TRUE(DistillEncode(c.in.data(), c.in.size(), stream));
    EXPECT_LE(stream.bytes.size(), c.most);
    MemorySource src(stream.bytes.data(), stream.bytes.size());
    VectorSink back;
    EXPECT_EQ(DistillDecode(src, back), DecodeResult::kDone);
    EXPECT_EQ(back.bytes, c.in);
  }
}

}  // namespace
}  // namespace arcfmt
