// Building streams of least-significant-first bit groups in tests, and
// running a table of them through a decoder (methods 10 and 11).
#ifndef ARCSWEEP_ARCFMT_COMMON_LSB_BITS_TESTING_H_
#define ARCSWEEP_ARCFMT_COMMON_LSB_BITS_TESTING_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "arcfmt/common/codec_testing.h"
#include "arcfmt/common/decode_result.h"

namespace arcfmt::testing {

/// Each {n, value}: the n low bits of value, bit 0 first; the last byte
/// padded with zero bits.
using BitGroups = std::vector<std::pair<int, std::uint32_t>>;
inline Bytes LsbBits(const BitGroups& groups) {
  Bytes b;
  int used = 0;
  for (auto [n, value] : groups) {
    for (int i = 0; i < n; ++i) {
      if (used % 8 == 0) b.push_back(0);
      if ((value >> i) & 1) b.back() |= static_cast<std::uint8_t>(1u << (used % 8));
      ++used;
    }
  }
  return b;
}

/// A stream, how its decoder ends on it, and what it writes before.
struct StreamCase {
  const char* name;
  Bytes in;
  DecodeResult want;
  std::string out;
};

inline void ExpectStreams(DecodeResult (*decode)(ByteSource&, ByteSink&), const std::vector<StreamCase>& cases) {
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource src(c.in.data(), c.in.size());
    VectorSink sink;
    EXPECT_EQ(decode(src, sink), c.want);
    EXPECT_EQ(std::string(sink.bytes.begin(), sink.bytes.end()), c.out);
  }
  // A sink that stops at once stops the decoder, on the first stream that
  // writes anything.
  for (const StreamCase& c : cases) {
    if (c.out.empty()) continue;
    SCOPED_TRACE(c.name);
    MemorySource src(c.in.data(), c.in.size());
    StopAfter sink(0);
    EXPECT_EQ(decode(src, sink), DecodeResult::kStopped);
    break;
  }
}

}  // namespace arcfmt::testing

#endif  // ARCSWEEP_ARCFMT_COMMON_LSB_BITS_TESTING_H_
