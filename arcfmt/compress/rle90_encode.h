// Writing the 90h run-length code.
#ifndef ARCSWEEP_ARCFMT_COMPRESS_RLE90_ENCODE_H_
#define ARCSWEEP_ARCFMT_COMPRESS_RLE90_ENCODE_H_

#include <cstddef>
#include <cstdint>

#include "arcfmt/common/stream.h"

namespace arcfmt {

/// How runs of a byte other than 90h are written. The two forms differ only
/// in runs of 3 and of more than 255, and a form that is longer here can
/// still crunch smaller, as it feeds the LZW stage of method 8 other strings:
/// a writer of method 8 sizes both and keeps the smaller.
enum class RunForm {
  /// The fewest bytes: a run of 3 as `c c c`, one of 4 or more as `c 90h n`,
  /// longer ones adding counts (`c 90h FFh 90h k`).
  kShortest,
  /// The form the common archivers write: a run cut into pieces of at most
  /// 255, each piece of 3 or more as `c 90h n`, of 1 or 2 as literals.
  kPieces,
};

/// A sink that writes its input run-length coded into next, in blocks: runs
/// as form says, the byte 90h, alone or in a run, as `90h 00h` each.
class Rle90Packer : public ByteSink {
 public:
  explicit Rle90Packer(ByteSink& next, RunForm form = RunForm::kShortest);
  bool Put(const std::uint8_t* data, std::size_t n) override;
  /// Ends the last run and passes on what is buffered; false when next stops.
  bool Finish();

 private:
  bool Emit(std::uint8_t a);
  bool Emit2(std::uint8_t a, std::uint8_t b);
  bool EndRun();
  bool Flush();

  static constexpr std::size_t kBufferSize = 64 * 1024;
  ByteSink& next_;
  RunForm form_;
  std::uint8_t buffer_[kBufferSize];
  std::size_t used_ = 0;
  int byte_ = -1;           ///< the byte of the current run, -1 before the first
  std::uint64_t run_ = 0;   ///< its length so far
  bool stopped_ = false;
};

}  // namespace arcfmt

#endif  // ARCSWEEP_ARCFMT_COMPRESS_RLE90_ENCODE_H_
