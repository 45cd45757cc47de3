#include "arcfmt/compress/crush_encode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "arcfmt/common/codec_testing.h"
#include "arcfmt/common/crush_model.h"
#include "arcfmt/decompress/crush_decode.h"
#include "arcfmt/decompress/lsb_bit_input.h"

namespace arcfmt {
namespace {

using testing::Bytes;

Bytes Crush(const Bytes& in) {
  VectorSink out;
  CrushEncoder encoder(out);
  EXPECT_TRUE(encoder.Put(in.data(), in.size()));
  EXPECT_TRUE(encoder.Finish());
  EXPECT_FALSE(encoder.unfollowable());
  return out.bytes;
}

// What a stream made the table do: codes read without the flag bit, and
// strings that replaced others.
struct Walk {
  int plain = 0;
  int replaced = 0;
};
Walk WalkStream(const Bytes& stream) {
  MemorySource src(stream.data(), stream.size());
  LsbBitInput in(src);
  auto model = std::make_unique<CrushModel>();
  model->Reset();
  Walk w;
  while (true) {
    std::uint32_t v = 0, flag = 1;
    if (model->flagged()) EXPECT_TRUE(in.Bit(&flag));
    else ++w.plain;
    EXPECT_TRUE(in.Read(flag ? model->width() : 8, &v));
    int code = static_cast<int>(model->flagged() ? v + (flag ? 256 : 0) : (v < 256 ? v ^ 0xFF : v));
    if (code == kCrushEnd) return w;
    CrushModel::Change change;
    EXPECT_TRUE(model->Valid(code) && model->Take(code, &change));
    if (change.replaced) ++w.replaced;
  }
}

Bytes Words(std::size_t n) {
  const char* words[] = {"alpha ", "beta ", "gamma ", "delta ", "arc ", "pak ", "crush ", "the ", "of "};
  std::mt19937 rng(3);
  Bytes b;
  while (b.size() < n) {
    const char* w = words[rng() % 9];
    b.insert(b.end(), w, w + std::char_traits<char>::length(w));
  }
  return b;
}

Bytes Noise(std::size_t n) {
  std::mt19937 rng(5);
  Bytes b(n);
  for (auto& c : b) c = static_cast<std::uint8_t>(rng());
  return b;
}

TEST(CrushEncoder, RoundTrips) {
  const struct {
    const char* name;
    Bytes in;
    bool plain;     ///< reaches codes without the flag bit
    bool replaces;  ///< fills the table and replaces strings
  } cases[] = {
      {"empty", {}, false, false},
      {"one byte", {'x'}, false, false},
      {"a run", Bytes(5000, 'a'), false, false},
      {"words", Words(200000), true, true},
      {"noise", Noise(70000), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = Crush(c.in);
    MemorySource src(stream.data(), stream.size());
    VectorSink back;
    EXPECT_EQ(CrushDecode(src, back), DecodeResult::kDone);
    EXPECT_EQ(back.bytes, c.in);
    Walk w = WalkStream(stream);
    EXPECT_EQ(w.plain > 0, c.plain);
    EXPECT_EQ(w.replaced > 0, c.replaces);
  }
}

}  // namespace
}  // namespace arcfmt
