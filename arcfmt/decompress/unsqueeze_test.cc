#include "arcfmt/decompress/unsqueeze.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "arcfmt/common/codec_testing.h"

namespace arcfmt {
namespace {

using testing::Bytes;
using testing::Cat;
using Node = std::pair<int, int>;

void Put16(Bytes& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

Bytes Tree(const std::vector<Node>& nodes) {
  Bytes b;
  Put16(b, static_cast<int>(nodes.size()));
  for (auto [zero, one] : nodes) {
    Put16(b, zero);
    Put16(b, one);
  }
  return b;
}

// Bits packed least significant first.
Bytes Bits(const std::vector<int>& bits) {
  Bytes b((bits.size() + 7) / 8);
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (bits[i]) b[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
  }
  return b;
}

constexpr int kEnd = -257;
int Leaf(int v) { return -(v + 1); }

DecodeResult Decode(const Bytes& in, Bytes* out) {
  MemorySource src(in.data(), in.size());
  VectorSink sink;
  DecodeResult r = Unsqueeze(src, sink);
  *out = sink.bytes;
  return r;
}

TEST(Unsqueeze, MalformedStreams) {
  const struct {
    const char* name;
    Bytes in;
    DecodeResult want;
  } cases[] = {
      {"empty", {}, DecodeResult::kTruncated},
      {"half a node count", {1}, DecodeResult::kTruncated},
      {"no nodes", Tree({}), DecodeResult::kBadData},
      {"negative node count", {0xff, 0xff}, DecodeResult::kBadData},
      {"257 nodes", Cat({1, 1}, Bytes(257 * 4, 0xfe)), DecodeResult::kBadData},
      {"ends inside the tree", Bytes{2, 0, 1, 0, 0xff, 0xfe, 0xfe}, DecodeResult::kTruncated},
      {"child past the last node", Cat(Tree({{1, kEnd}}), {0}), DecodeResult::kBadData},
      {"bad child reached but never walked", Cat(Tree({{Leaf('A'), 9}}), {0}), DecodeResult::kBadData},
      // Values above 256 where the run-length stage reads them: nomarch takes
      // them whole, arc by their low byte.
      {"a count above 256", Cat(Tree({{Leaf(0x90), 1}, {Leaf(0x105), kEnd}}), Bits({0, 1, 0, 1, 1})),
       DecodeResult::kBadData},
      {"90h stored above 256", Cat(Tree({{Leaf(0x190), kEnd}}), Bits({0, 1})), DecodeResult::kBadData},
  };
  for (const auto& c : cases) {
    Bytes out;
    EXPECT_EQ(Decode(c.in, &out), c.want) << c.name;
  }
}

// What nomarch and arc read alike: a leaf value above 256 is its low byte
// (only 256 itself ends the stream), and a node no walk from node 0 reaches
// is not looked at. A loop takes a bit a step, so it ends with the input.
TEST(Unsqueeze, TreeEntriesAsTheOtherReadersTakeThem) {
  const struct {
    const char* name;
    Bytes in;
    Bytes want;
  } cases[] = {
      {"leaf 257", Cat(Tree({{Leaf(257), kEnd}}), Bits({0, 0, 1})), {1, 1}},
      {"above 256 after a literal 90h",
       Cat(Tree({{Leaf(0x90), 1}, {2, Leaf(0x141)}, {Leaf(0), kEnd}}), Bits({0, 1, 0, 0, 1, 1, 1, 0, 1})),
       {0x90, 0x00, 0x41}},
      {"leaf 512 and 32767", Cat(Tree({{Leaf(512), 1}, {Leaf(32767), kEnd}}), Bits({0, 1, 0, 1, 1})),
       {0, 0xFF}},
      {"bad node never reached", Cat(Tree({{Leaf('A'), kEnd}, {9, -9000}}), Bits({0, 1})), {'A'}},
      {"loop never reached", Cat(Tree({{Leaf('A'), kEnd}, {1, 1}}), Bits({0, 1})), {'A'}},
      {"node 0 its own child, walked to the end of the input", Cat(Tree({{0, kEnd}}), {0}), {}},
      {"loop through two nodes, walked", Cat(Tree({{1, kEnd}, {0, Leaf(7)}}), Bits({0, 0, 0, 1, 1})), {7}},
  };
  for (const auto& c : cases) {
    Bytes out;
    EXPECT_EQ(Decode(c.in, &out), DecodeResult::kDone) << c.name;
    EXPECT_EQ(out, c.want) << c.name;
  }
}

TEST(Unsqueeze, DecodesToTheEndCodeOrTheEndOfInput) {
  // 'A' is 0, 'B' 10, the end code 11.
  Bytes tree = Tree({{Leaf('A'), 1}, {Leaf('B'), kEnd}});
  const struct {
    const char* name;
    Bytes data;
    Bytes want;
  } cases[] = {
      {"end code, junk after it", Cat(Bits({0, 1, 0, 0, 1, 1}), {0xde, 0xad}), {'A', 'B', 'A'}},
      {"no end code", Bits({1, 0, 1, 0, 0, 0, 0, 0}), {'B', 'B', 'A', 'A', 'A', 'A'}},
      {"no end code, a code cut short", Bits({0, 0, 0, 0, 0, 0, 0, 1}), Bytes(7, 'A')},
      {"nothing after the tree", {}, {}},
  };
  for (const auto& c : cases) {
    Bytes out;
    EXPECT_EQ(Decode(Cat(tree, c.data), &out), DecodeResult::kDone) << c.name;
    EXPECT_EQ(out, c.want) << c.name;
  }
}

TEST(Unsqueeze, OneValueAndTheEmptyStream) {
  Bytes out;
  EXPECT_EQ(Decode(Cat(Tree({{Leaf(0x41), kEnd}}), Bits({0, 0, 0, 1})), &out), DecodeResult::kDone);
  EXPECT_EQ(out, Bytes(3, 0x41));
  EXPECT_EQ(Decode(Cat(Tree({{kEnd, kEnd}}), {0}), &out), DecodeResult::kDone);
  EXPECT_TRUE(out.empty());
}

// A chain of 256 nodes gives codes up to 256 bits, far past the table.
TEST(Unsqueeze, CodesLongerThanTheTable) {
  std::vector<Node> nodes;
  for (int i = 0; i < 255; ++i) nodes.push_back({Leaf(i), i + 1});
  nodes.push_back({Leaf(255), kEnd});
  Bytes want;
  std::vector<int> bits;
  for (int v : {0, 3, 200, 255, 11, 254, 254, 1}) {
    want.push_back(static_cast<std::uint8_t>(v));
    bits.insert(bits.end(), v, 1);
    bits.push_back(0);
  }
  bits.insert(bits.end(), 256, 1);
  Bytes data = Bits(bits);
  Bytes out;
  EXPECT_EQ(Decode(Cat(Tree(nodes), data), &out), DecodeResult::kDone);
  EXPECT_EQ(out, want);
  // Cut inside the end code: the bits before it still decode.
  data.erase(data.end() - 3, data.end());
  EXPECT_EQ(Decode(Cat(Tree(nodes), data), &out), DecodeResult::kDone);
  EXPECT_EQ(out, want);
}

class FailingSource : public ByteSource {
 public:
  explicit FailingSource(Bytes first) : first_(std::move(first)) {}
  std::size_t Get(std::uint8_t* buffer, std::size_t n) override {
    if (given_) {
      failed_ = true;
      return 0;
    }
    given_ = true;
    std::size_t take = std::min(n, first_.size());
    std::copy(first_.begin(), first_.begin() + take, buffer);
    return take;
  }
  bool failed() const override { return failed_; }

 private:
  Bytes first_;
  bool given_ = false;
  bool failed_ = false;
};

class StoppingSink : public ByteSink {
 public:
  bool Put(const std::uint8_t*, std::size_t n) override {
    got += n;
    return false;
  }
  std::size_t got = 0;
};

TEST(Unsqueeze, ReadFailuresAndStoppedSinks) {
  Bytes tree = Tree({{Leaf('A'), 1}, {Leaf('B'), kEnd}});
  VectorSink out;
  FailingSource in_tree(Bytes(tree.begin(), tree.begin() + 5));
  EXPECT_EQ(Unsqueeze(in_tree, out), DecodeResult::kReadFailed);
  FailingSource in_data(Cat(tree, {0}));
  EXPECT_EQ(Unsqueeze(in_data, out), DecodeResult::kReadFailed);

  Bytes many = Cat(tree, Bytes(100000, 0));  // 800000 times 'A', no end code
  MemorySource src(many.data(), many.size());
  StoppingSink stop;
  EXPECT_EQ(Unsqueeze(src, stop), DecodeResult::kStopped);
  EXPECT_LE(stop.got, 64u * 1024);
}

}  // namespace
}  // namespace arcfmt
