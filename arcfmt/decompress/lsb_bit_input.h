// Reading a stream bit by bit, least significant bit of each byte first (the
// bit order of methods 10 and 11).
#ifndef ARCSWEEP_ARCFMT_DECOMPRESS_LSB_BIT_INPUT_H_
#define ARCSWEEP_ARCFMT_DECOMPRESS_LSB_BIT_INPUT_H_

#include <cstddef>
#include <cstdint>

#include "arcfmt/common/scratch.h"
#include "arcfmt/common/stream.h"

namespace arcfmt {

/// Pulls its source through one block of scratch memory and hands out groups
/// of up to 32 bits; a group the source cannot fill is refused whole.
class LsbBitInput {
 public:
  explicit LsbBitInput(ByteSource& in)
      : in_(in), memory_(ScratchKind::kLzwInput, kBlock), buf_(static_cast<std::uint8_t*>(memory_.get())) {}

  /// Reads n bits (0 to 32) into *value, the first bit read the lowest; false
  /// when the source ends (or fails) before the n-th bit.
  bool Read(int n, std::uint32_t* value) {
    while (count_ < n) {
      if (pos_ == end_ && !Load()) return false;
      bits_ |= std::uint64_t{buf_[pos_++]} << count_;
      count_ += 8;
    }
    *value = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
    bits_ >>= n;
    count_ -= n;
    return true;
  }
  bool Bit(std::uint32_t* value) { return Read(1, value); }
  /// True once the source failed (as opposed to ended).
  bool failed() const { return in_.failed(); }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  bool Load() {
    if (eof_) return false;
    end_ = in_.Get(buf_, kBlock);
    pos_ = 0;
    if (end_ == 0) eof_ = true;
    return end_ != 0;
  }

  ByteSource& in_;
  Scratch memory_;
  std::uint8_t* buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  std::uint64_t bits_ = 0;
  int count_ = 0;
};

}  // namespace arcfmt

#endif  // ARCSWEEP_ARCFMT_DECOMPRESS_LSB_BIT_INPUT_H_
