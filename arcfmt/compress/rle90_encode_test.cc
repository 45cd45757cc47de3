#include "arcfmt/compress/rle90_encode.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "arcfmt/common/codec_testing.h"
#include "arcfmt/decompress/rle90_decode.h"

namespace arcfmt {
namespace {

using testing::Bytes;
using testing::Repeat;
using testing::Cat;

Bytes Pack(const Bytes& in, std::size_t chunk, RunForm form = RunForm::kShortest) {
  VectorSink out;
  Rle90Packer p(out, form);
  for (std::size_t i = 0; i < in.size(); i += chunk) {
    EXPECT_TRUE(p.Put(in.data() + i, std::min(chunk, in.size() - i)));
  }
  EXPECT_TRUE(p.Finish());
  return out.bytes;
}

Bytes Expand(const Bytes& in) {
  VectorSink out;
  Rle90Expander x(out);
  EXPECT_TRUE(x.Put(in.data(), in.size()));
  EXPECT_TRUE(x.Finish());
  EXPECT_FALSE(x.bad());
  EXPECT_FALSE(x.dangling());
  return out.bytes;
}

TEST(Rle90Packer, WritesTheShortestForm) {
  const struct {
    const char* name;
    Bytes in, out;
  } cases[] = {
      {"empty", {}, {}},
      {"one byte", {'A'}, {'A'}},
      {"run of 3 stays literal", Repeat('A', 3), Repeat('A', 3)},
      {"run of 4", Repeat('A', 4), {'A', 0x90, 4}},
      {"run of 255", Repeat('A', 255), {'A', 0x90, 0xff}},
      {"run of 256", Repeat('A', 256), {'A', 0x90, 0xff, 'A'}},
      {"run of 257", Repeat('A', 257), {'A', 0x90, 0xff, 'A', 'A'}},
      {"run of 258", Repeat('A', 258), {'A', 0x90, 0xff, 0x90, 4}},
      {"90h", {0x90}, {0x90, 0}},
      {"run of 90h", Repeat(0x90, 3), {0x90, 0, 0x90, 0, 0x90, 0}},
      {"90h between runs", Cat(Cat(Repeat('B', 5), {0x90}), Repeat('B', 5)),
       {'B', 0x90, 5, 0x90, 0, 'B', 0x90, 5}},
      {"runs of 0", Repeat(0, 6), {0, 0x90, 6}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Pack(c.in, c.in.size() + 1), c.out) << c.name;
    EXPECT_EQ(Pack(c.in, 1), c.out) << c.name << " byte by byte";
    EXPECT_EQ(Expand(c.out), c.in) << c.name;
  }
}

// The form of the common archivers, as their method-8 streams show it once
// their LZW stage is undone: each piece of at most 255 starts anew.
TEST(Rle90Packer, InPiecesWritesWhatOtherArchiversWrite) {
  const struct {
    const char* name;
    Bytes in, out;
  } cases[] = {
      {"run of 2", Repeat('A', 2), Repeat('A', 2)},
      {"run of 3 counted", Repeat('A', 3), {'A', 0x90, 3}},
      {"run of 4", Repeat('A', 4), {'A', 0x90, 4}},
      {"run of 255", Repeat('A', 255), {'A', 0x90, 0xff}},
      {"run of 256", Repeat('A', 256), {'A', 0x90, 0xff, 'A'}},
      {"run of 257", Repeat('A', 257), {'A', 0x90, 0xff, 'A', 'A'}},
      {"run of 258", Repeat('A', 258), {'A', 0x90, 0xff, 'A', 0x90, 3}},
      {"run of 511", Repeat('A', 511), {'A', 0x90, 0xff, 'A', 0x90, 0xff, 'A'}},
      {"run of 90h", Repeat(0x90, 3), {0x90, 0, 0x90, 0, 0x90, 0}},
      {"three after 90h", Cat({0x90}, Repeat('B', 3)), {0x90, 0, 'B', 0x90, 3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Pack(c.in, c.in.size() + 1, RunForm::kPieces), c.out) << c.name;
    EXPECT_EQ(Pack(c.in, 1, RunForm::kPieces), c.out) << c.name << " byte by byte";
    EXPECT_EQ(Expand(c.out), c.in) << c.name;
  }
}

TEST(Rle90Packer, RoundTrips) {
  std::mt19937 rng(7);
  Bytes mixed;
  for (int i = 0; i < 5000; ++i) {
    std::uint8_t c = rng() % 4 == 0 ? 0x90 : static_cast<std::uint8_t>(rng());
    mixed = Cat(mixed, Repeat(c, 1 + rng() % (rng() % 8 == 0 ? 1000 : 5)));
  }
  const Bytes inputs[] = {Repeat(0x90, 100000), Repeat(7, 1000000), mixed};
  for (const Bytes& in : inputs) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{777}, in.size()}) {
      EXPECT_EQ(Expand(Pack(in, chunk)), in) << in.size() << " in chunks of " << chunk;
      EXPECT_EQ(Expand(Pack(in, chunk, RunForm::kPieces)), in) << in.size() << " in pieces, chunks of " << chunk;
    }
  }
}

class RefusingSink : public ByteSink {
 public:
  bool Put(const std::uint8_t*, std::size_t) override { return false; }
};

TEST(Rle90Packer, StopsWhenTheSinkStops) {
  RefusingSink out;
  Rle90Packer p(out);
  Bytes in(200000);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_FALSE(p.Put(in.data(), in.size()));
  EXPECT_FALSE(p.Finish());
}

}  // namespace
}  // namespace arcfmt
