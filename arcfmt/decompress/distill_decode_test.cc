#include "arcfmt/decompress/distill_decode.h"

#include <gtest/gtest.h>

#include <string>

#include "arcfmt/common/codec_testing.h"
#include "arcfmt/common/lsb_bits_testing.h"

namespace arcfmt {
namespace {

using testing::BitGroups;
using testing::Bytes;
using testing::LsbBits;

// The tree of three leaves 'x', the end and a match of 3: entries 0 and 1
// the pair of 'x' (code 00) and the end (01), entries 2 and 3 the root with
// the match (1); a leaf is stored as the entry count (4) more.
/// That tree, then codes.
Bytes Tree3(const BitGroups& codes = {}) {
  BitGroups groups = {{16, 4}, {8, 9}, {9, 4 + 'x'}, {9, 4 + 256}, {9, 0}, {9, 4 + 257}};
  groups.insert(groups.end(), codes.begin(), codes.end());
  return LsbBits(groups);
}

TEST(DistillDecode, Streams) {
  const Bytes tree = Tree3();
  testing::ExpectStreams(DistillDecode, {
      {"empty", {}, DecodeResult::kTruncated, ""},
      {"cut inside the tree", Bytes(tree.begin(), tree.begin() + 5), DecodeResult::kTruncated, ""},
      {"a tree of 629 entries", LsbBits({{16, 629}, {8, 10}}), DecodeResult::kBadData, ""},
      {"entries of 33 bits", LsbBits({{16, 4}, {8, 33}}), DecodeResult::kBadData, ""},
      {"a tree of one entry", LsbBits({{16, 1}, {8, 9}, {9, 1 + 'x'}}), DecodeResult::kBadData, ""},
      // Entry 0 names the pair at entry 1, whose second entry lies past the tree.
      {"a walk out of the tree", LsbBits({{16, 2}, {8, 9}, {9, 1}, {9, 2 + 'x'}, {1, 0}, {1, 1}}),
       DecodeResult::kBadData, ""},
      // unar fails this member, as every distilled member of one byte.
      {"a tree of two entries", LsbBits({{16, 2}, {8, 9}, {9, 2 + 'x'}, {9, 2 + 256}, {1, 0}, {1, 1}}),
       DecodeResult::kDone, "x"},
      // 'x', then 3 bytes from 2 back, one of them before the start: the
      // window starts zeroed (unar writes the same four bytes).
      {"a match reaching before the start", Tree3({{2, 0}, {1, 1}, {4, 0x02}, {2, 2}}),
       DecodeResult::kDone, std::string("x\0x\0", 4)},
      // Leaf 315 would be a match of 61 bytes, past the 58 lengths a tree
      // holds (and a leaf of 32 bits one of gigabytes): bad data at once.
      {"a leaf past the last length", LsbBits({{16, 2}, {8, 32}, {32, 2 + 'x'}, {32, 2 + 315}, {1, 0}, {1, 1}}),
       DecodeResult::kBadData, "x"},
      // Two codes of 'x' fill the tree's last byte: the stream ends there.
      {"no end leaf", Tree3({{2, 0}, {2, 0}}), DecodeResult::kTruncated, "xx"},
  });
}

}  // namespace
}  // namespace arcfmt
