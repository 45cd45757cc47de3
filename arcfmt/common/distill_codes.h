// The fixed parts of distilled members (method 11), which the decoder and the
// fixture writer share: a stream is a tree of literals, the end and match
// lengths, then codes by that tree; a match's offset is one of 64 prefix
// codes of its own, then as many low bits as the distance already written
// can need, into a window of 8 KiB.
#ifndef ARCSWEEP_ARCFMT_COMMON_DISTILL_CODES_H_
#define ARCSWEEP_ARCFMT_COMMON_DISTILL_CODES_H_

#include <cstdint>

namespace arcfmt {

inline constexpr int kDistillMaxNodes = 0x274;  ///< tree entries: two per inner node of 315 leaves
inline constexpr int kDistillLeaves = kDistillMaxNodes / 2 + 1;  ///< 256 literals, the end, 58 lengths
inline constexpr int kDistillEnd = 256;         ///< the leaf that ends the stream
inline constexpr int kDistillMinMatch = 3;      ///< the length of leaf 257
inline constexpr int kDistillMaxMatch = 60;     ///< the longest match the fixture writer uses
inline constexpr int kDistillWindow = 8192;
inline constexpr int kDistillOffsetSymbols = 64;

/// The offset prefix code of each of the 64 high parts of an offset: its
/// bits as read, the first in bit 0, and how many there are.
struct DistillOffsetCode {
  std::uint8_t bits;
  std::uint8_t length;
};
inline constexpr DistillOffsetCode kDistillOffsetCodes[kDistillOffsetSymbols] = {
    {0x00, 3}, {0x02, 4}, {0x04, 4}, {0x0C, 4}, {0x01, 5}, {0x06, 5}, {0x0A, 5}, {0x0E, 5},
    {0x11, 5}, {0x16, 5}, {0x1A, 5}, {0x1E, 5}, {0x05, 6}, {0x09, 6}, {0x0D, 6}, {0x15, 6},
    {0x19, 6}, {0x1D, 6}, {0x25, 6}, {0x29, 6}, {0x2D, 6}, {0x35, 6}, {0x39, 6}, {0x3D, 6},
    {0x03, 7}, {0x07, 7}, {0x0B, 7}, {0x13, 7}, {0x17, 7}, {0x1B, 7}, {0x23, 7}, {0x27, 7},
    {0x2B, 7}, {0x33, 7}, {0x37, 7}, {0x3B, 7}, {0x43, 7}, {0x47, 7}, {0x4B, 7}, {0x53, 7},
    {0x57, 7}, {0x5B, 7}, {0x63, 7}, {0x67, 7}, {0x6B, 7}, {0x73, 7}, {0x77, 7}, {0x7B, 7},
    {0x0F, 8}, {0x1F, 8}, {0x2F, 8}, {0x3F, 8}, {0x4F, 8}, {0x5F, 8}, {0x6F, 8}, {0x7F, 8},
    {0x8F, 8}, {0x9F, 8}, {0xAF, 8}, {0xBF, 8}, {0xCF, 8}, {0xDF, 8}, {0xEF, 8}, {0xFF, 8},
};

/// How many low bits follow the offset code of a match that starts at
/// output position pos: one more for each doubling of the distance reached,
/// so that 64 << bits always covers pos and a longest match after it.
constexpr int DistillExtraBits(std::uint64_t pos) {
  int bits = 0;
  while (bits < 7 && pos >= (std::uint64_t{0x40} << bits) - 0x3C) ++bits;
  return bits;
}

}  // namespace arcfmt

#endif  // ARCSWEEP_ARCFMT_COMMON_DISTILL_CODES_H_
