// Writing the LZW stage of crushed members (method 10): for the test
// fixtures only. The archive writer never picks this method.
#ifndef ARCSWEEP_ARCFMT_COMPRESS_CRUSH_ENCODE_H_
#define ARCSWEEP_ARCFMT_COMPRESS_CRUSH_ENCODE_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "arcfmt/common/stream.h"

namespace arcfmt {

/// A sink that crushes its input (already run-length coded, as method 10
/// stores it) into out: each code the longest string the table holds, the
/// table kept as the decoder keeps it, and the end code last.
class CrushEncoder : public ByteSink {
 public:
  explicit CrushEncoder(ByteSink& out);
  ~CrushEncoder() override;
  bool Put(const std::uint8_t* data, std::size_t n) override;
  /// Writes the last code and the end code; false when out stopped or the
  /// stream could not be written (see unfollowable()).
  bool Finish();
  /// True when a replaced string changed the string of the code just
  /// written, or the table's links looped: the decoder would write other
  /// bytes, so the stream is not to be used. Rare; a fixture avoids it.
  bool unfollowable() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace arcfmt

#endif  // ARCSWEEP_ARCFMT_COMPRESS_CRUSH_ENCODE_H_
