// Byte strings and sinks shared by the codec tests.
#ifndef ARCSWEEP_ARCFMT_COMMON_CODEC_TESTING_H_
#define ARCSWEEP_ARCFMT_COMMON_CODEC_TESTING_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "arcfmt/common/stream.h"

namespace arcfmt::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Repeat(std::uint8_t c, std::size_t n) { return Bytes(n, c); }

inline Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

/// 12-bit codes, most significant bit first, as methods 5 to 7 store them
/// (an odd last code in two bytes).
inline Bytes PackHigh(const std::vector<unsigned>& codes) {
  Bytes out;
  std::uint32_t acc = 0;
  unsigned n = 0;
  for (unsigned c : codes) {
    acc = (acc << 12) | c;
    for (n += 12; n >= 8; n -= 8) out.push_back(static_cast<std::uint8_t>(acc >> (n - 8)));
  }
  if (n != 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - n)));
  return out;
}

/// A sink that takes limit bytes and refuses what comes after; counts its calls.
class StopAfter : public ByteSink {
 public:
  explicit StopAfter(std::size_t limit) : limit_(limit) {}
  bool Put(const std::uint8_t*, std::size_t n) override {
    ++calls;
    taken += n;
    return taken <= limit_;
  }
  std::size_t taken = 0;
  int calls = 0;

 private:
  std::size_t limit_;
};

}  // namespace arcfmt::testing

#endif  // ARCSWEEP_ARCFMT_COMMON_CODEC_TESTING_H_
