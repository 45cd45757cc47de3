// Writing a stream bit by bit, least significant bit of each byte first (the
// bit order of methods 10 and 11), through a block passed on when full.
#ifndef ARCSWEEP_ARCFMT_COMPRESS_LSB_BIT_OUTPUT_H_
#define ARCSWEEP_ARCFMT_COMPRESS_LSB_BIT_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "arcfmt/common/stream.h"

namespace arcfmt {

class LsbBitOutput {
 public:
  explicit LsbBitOutput(ByteSink& out) : out_(out) { block_.reserve(kBlock); }
  /// Writes the n (0 to 32) low bits of value, bit 0 first; false once out stopped.
  bool Write(int n, std::uint32_t value) {
    bits_ |= static_cast<std::uint64_t>(value & ((std::uint64_t{1} << n) - 1)) << count_;
    count_ += n;
    while (count_ >= 8) {
      block_.push_back(static_cast<std::uint8_t>(bits_));
      bits_ >>= 8;
      count_ -= 8;
    }
    if (block_.size() >= kBlock) return Pass();
    return ok_;
  }
  /// Pads the last byte with zero bits and passes everything on.
  bool Finish() {
    if (count_ > 0) Write(8 - count_, 0);
    return Pass();
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  bool Pass() {
    if (ok_ && !block_.empty()) ok_ = out_.Put(block_.data(), block_.size());
    block_.clear();
    return ok_;
  }

  ByteSink& out_;
  std::vector<std::uint8_t> block_;
  std::uint64_t bits_ = 0;
  int count_ = 0;
  bool ok_ = true;
};

}  // namespace arcfmt

#endif  // ARCSWEEP_ARCFMT_COMPRESS_LSB_BIT_OUTPUT_H_
