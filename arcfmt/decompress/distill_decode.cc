#include "arcfmt/decompress/distill_decode.h"

#include <cstdint>
#include <cstring>

#include "arcfmt/common/distill_codes.h"
#include "arcfmt/common/scratch.h"
#include "arcfmt/decompress/block_output.h"
#include "arcfmt/decompress/lsb_bit_input.h"

namespace arcfmt {
namespace {

constexpr int kMinCodeLength = 3;
constexpr int kMaxCodeLength = 8;

struct State {
  std::uint32_t nodes[kDistillMaxNodes];
  std::uint8_t window[kDistillWindow];
  /// The offset symbol of each code by its length and bits; -1: none.
  std::int8_t offset_symbol[kMaxCodeLength + 1][256];
};

}  // namespace

DecodeResult DistillDecode(ByteSource& in, ByteSink& out) {
  LsbBitInput input(in);
  BlockOutput output(out);
  ScratchObject<State> state(ScratchKind::kLzwTable);
  State& s = *state;
  std::memset(s.window, 0, sizeof s.window);
  std::memset(s.offset_symbol, -1, sizeof s.offset_symbol);
  for (int i = 0; i < kDistillOffsetSymbols; ++i)
    s.offset_symbol[kDistillOffsetCodes[i].length][kDistillOffsetCodes[i].bits] = static_cast<std::int8_t>(i);

  std::uint32_t count = 0, width = 0;
  if (!input.Read(16, &count) || !input.Read(8, &width)) return EndStream(output, input.failed(), DecodeResult::kTruncated);
  if (count > kDistillMaxNodes || width > 32) return EndStream(output, input.failed(), DecodeResult::kBadData);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!input.Read(static_cast<int>(width), &s.nodes[i])) return EndStream(output, input.failed(), DecodeResult::kTruncated);
  }
  // The root is the last pair of entries; an entry below the count names the
  // pair it starts, one at or above it the leaf count less.
  if (count < 2) return EndStream(output, input.failed(), DecodeResult::kBadData);

  std::uint64_t pos = 0;
  while (true) {
    std::uint32_t node = count - 2;
    do {
      std::uint32_t bit = 0;
      if (!input.Bit(&bit)) return EndStream(output, input.failed(), DecodeResult::kTruncated);
      if (node + bit >= count) return EndStream(output, input.failed(), DecodeResult::kBadData);
      node = s.nodes[node + bit];
    } while (node < count);
    const std::uint32_t leaf = node - count;
    if (leaf < 256) {
      s.window[pos % kDistillWindow] = static_cast<std::uint8_t>(leaf);
      ++pos;
      if (!output.Put(static_cast<std::uint8_t>(leaf))) return DecodeResult::kStopped;
      continue;
    }
    if (leaf == kDistillEnd) return EndStream(output, input.failed(), DecodeResult::kDone);
    // A leaf past the longest length is no symbol of the stream: taken for a
    // length, it would have one match write gigabytes.
    if (leaf >= static_cast<std::uint32_t>(kDistillLeaves)) return EndStream(output, input.failed(), DecodeResult::kBadData);

    int symbol = -1;
    std::uint32_t code = 0;
    for (int length = 1; length <= kMaxCodeLength && symbol < 0; ++length) {
      std::uint32_t bit = 0;
      if (!input.Bit(&bit)) return EndStream(output, input.failed(), DecodeResult::kTruncated);
      code |= bit << (length - 1);
      if (length >= kMinCodeLength) symbol = s.offset_symbol[length][code];
    }
    // The 64 codes fill the code space, so eight bits always end one.
    if (symbol < 0) return EndStream(output, input.failed(), DecodeResult::kBadData);
    const int extra = DistillExtraBits(pos);
    std::uint32_t low = 0;
    if (!input.Read(extra, &low)) return EndStream(output, input.failed(), DecodeResult::kTruncated);
    const std::uint64_t offset = (static_cast<std::uint64_t>(symbol) << extra) + low + 1;
    std::uint64_t length = std::uint64_t{leaf} - 257 + kDistillMinMatch;
    // Byte by byte: a match may overlap the bytes it writes.
    for (; length != 0; --length) {
      const std::uint8_t b = s.window[(pos - offset) % kDistillWindow];
      s.window[pos % kDistillWindow] = b;
      ++pos;
      if (!output.Put(b)) return DecodeResult::kStopped;
    }
  }
}

}  // namespace arcfmt
