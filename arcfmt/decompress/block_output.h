// Output gathered into one block of scratch memory and passed on when full.
#ifndef ARCSWEEP_ARCFMT_DECOMPRESS_BLOCK_OUTPUT_H_
#define ARCSWEEP_ARCFMT_DECOMPRESS_BLOCK_OUTPUT_H_

#include <cstddef>
#include <cstdint>

#include "arcfmt/common/decode_result.h"
#include "arcfmt/common/scratch.h"
#include "arcfmt/common/stream.h"

namespace arcfmt {

class BlockOutput {
 public:
  explicit BlockOutput(ByteSink& out)
      : out_(out), memory_(ScratchKind::kLzwOutput, kBlock), buf_(static_cast<std::uint8_t*>(memory_.get())) {}
  /// Takes one byte; false when the sink stopped on the block it filled.
  bool Put(std::uint8_t b) {
    buf_[used_++] = b;
    return used_ < kBlock || Flush();
  }
  /// Passes on what is held; false when the sink stops.
  bool Flush() {
    std::size_t n = used_;
    used_ = 0;
    return n == 0 || out_.Put(buf_, n);
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  ByteSink& out_;
  Scratch memory_;
  std::uint8_t* buf_;
  std::size_t used_ = 0;
};

/// How a stream ends that cannot or need not go on: what was decoded is
/// passed on first, so that a member whose stated length ends before a fault
/// is decided by its content; a sink that stops on it ends the stream instead.
inline DecodeResult EndStream(BlockOutput& output, bool read_failed, DecodeResult why) {
  if (read_failed) return DecodeResult::kReadFailed;
  return output.Flush() ? why : DecodeResult::kStopped;
}

}  // namespace arcfmt

#endif  // ARCSWEEP_ARCFMT_DECOMPRESS_BLOCK_OUTPUT_H_
