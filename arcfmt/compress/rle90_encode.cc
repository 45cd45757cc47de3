#include "arcfmt/compress/rle90_encode.h"

namespace arcfmt {

namespace {
constexpr std::uint8_t kDle = 0x90;
}  // namespace

Rle90Packer::Rle90Packer(ByteSink& next, RunForm form) : next_(next), form_(form) {}

bool Rle90Packer::Flush() {
  if (used_ != 0 && !stopped_ && !next_.Put(buffer_, used_)) stopped_ = true;
  used_ = 0;
  return !stopped_;
}

bool Rle90Packer::Emit(std::uint8_t a) {
  if (used_ == kBufferSize && !Flush()) return false;
  buffer_[used_++] = a;
  return true;
}

bool Rle90Packer::Emit2(std::uint8_t a, std::uint8_t b) {
  if (used_ + 2 > kBufferSize && !Flush()) return false;
  buffer_[used_++] = a;
  buffer_[used_++] = b;
  return true;
}

// In the shortest form a run of n bytes c is written as c, then counts
// `90h k`, each repeating c k - 1 more times (at most 254); what is left
// under 3 is written as literals, never longer than a count. In pieces, each
// piece of at most 255 starts anew with c. Decoders repeat the last byte
// other than a literal 90h, so a run of 90h is written `90h 00h` per byte.
bool Rle90Packer::EndRun() {
  if (byte_ < 0 || run_ == 0) return true;
  const std::uint8_t c = static_cast<std::uint8_t>(byte_);
  if (c == kDle) {
    for (; run_ != 0; --run_) {
      if (!Emit2(kDle, 0)) return false;
    }
    return true;
  }
  if (form_ == RunForm::kPieces) {
    while (run_ != 0) {
      const std::uint64_t piece = run_ < 255 ? run_ : 255;
      run_ -= piece;
      if (!Emit(c)) return false;
      if (piece >= 3) {
        if (!Emit2(kDle, static_cast<std::uint8_t>(piece))) return false;
      } else if (piece == 2 && !Emit(c)) {
        return false;
      }
    }
    return true;
  }
  if (!Emit(c)) return false;
  std::uint64_t rest = run_ - 1;
  while (rest >= 3) {
    std::uint64_t k = rest < 254 ? rest : 254;
    if (!Emit2(kDle, static_cast<std::uint8_t>(k + 1))) return false;
    rest -= k;
  }
  for (; rest != 0; --rest) {
    if (!Emit(c)) return false;
  }
  run_ = 0;
  return true;
}

bool Rle90Packer::Put(const std::uint8_t* data, std::size_t n) {
  if (stopped_) return false;
  // The state is kept in locals: stores of bytes to the buffer would
  // otherwise make the compiler reload the members.
  int byte = byte_;
  std::uint64_t run = run_;
  std::size_t used = used_;
  std::uint8_t* out = buffer_;
  // The shortest run that is counted: 4, or 3 in pieces.
  const std::uint64_t shortest_count = form_ == RunForm::kPieces ? 3 : 4;
  for (const std::uint8_t* p = data; p != data + n; ++p) {
    if (*p == byte) {
      ++run;
      continue;
    }
    // Most runs are short: written here, three bytes stored at once and the
    // position moved by the run's length.
    if (run < shortest_count && byte != kDle && used + 3 <= kBufferSize) {
      std::uint8_t c = static_cast<std::uint8_t>(byte);
      out[used] = c;
      out[used + 1] = c;
      out[used + 2] = c;
      used += run;
    } else {
      byte_ = byte;
      run_ = run;
      used_ = used;
      if (!EndRun()) return false;
      used = used_;
    }
    byte = *p;
    run = 1;
  }
  byte_ = byte;
  run_ = run;
  used_ = used;
  return true;
}

bool Rle90Packer::Finish() {
  if (!EndRun()) return false;
  return Flush();
}

}  // namespace arcfmt
