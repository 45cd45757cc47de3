// The sink a rewrite writes its new archive into: nothing is written while
// the new bytes are the old archive's own.
//
// Re-packing an archive that was re-packed before gives it back byte for
// byte, and rewriting it then would cost a new file, two flushes and a
// rename, and give the archive a new inode and change time for nothing. So
// the new bytes are compared with the old archive's at the same offsets as
// they come; at the first byte that differs the replacement is begun, the
// part that agreed is copied into it from the old archive, and the rest goes
// straight to it. An archive that comes out the same is never begun, so it
// is neither written, flushed nor renamed; any other is written once, as it
// would be without the comparison, at the cost of reading the agreeing part
// twice (from the cache: it was just read to test the archive).
#ifndef ARCSWEEP_ARCHIVERS_REPLACING_SINK_H_
#define ARCSWEEP_ARCHIVERS_REPLACING_SINK_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "archivers/dos_stream.h"

namespace archivers {

class ReplacingSink : public arcfmt::ByteSink {
 public:
  /// Begins the replacement: kOk with its handle, or the DOS error.
  using Begin = std::function<machine::Word(machine::Word* handle)>;

  /// Compares with old (not owned; null: the replacement is begun at the
  /// first byte) and begins through begin.
  ReplacingSink(machine::Dos& dos, DosFile* old, Begin begin);

  /// False stops the producer: a failed write, a failed read of the old
  /// archive, a replacement that could not be begun, or a break.
  bool Put(const std::uint8_t* data, std::size_t n) override;
  /// At the end of the new archive: true when it equals the old one byte for
  /// byte (nothing was begun), or when what is owed to the replacement (all
  /// of it when the new archive is the old one cut short) is written.
  bool Finish();

  /// True once the replacement is begun; its handle is then handle().
  bool begun() const { return sink_.has_value(); }
  machine::Word handle() const { return handle_; }
  /// The DOS error of a replacement that could not be begun, or 0.
  machine::Word begin_error() const { return begin_error_; }
  /// The DOS error of a failed read of the old archive, or 0.
  machine::Word read_error() const { return read_error_; }
  /// How writing the replacement failed (kBreak for a break before it was begun too).
  DosSink::Failure failure() const;
  /// The DOS error of a failed write.
  machine::Word error() const { return sink_ ? sink_->error() : 0; }
  /// Bytes taken so far.
  std::uint64_t taken() const { return sink_ ? sink_->taken() : taken_; }

 private:
  /// True when data are the old archive's bytes from taken_ on.
  bool SameAsOld(const std::uint8_t* data, std::size_t n);
  /// Begins the replacement and copies into it the taken_ bytes that agreed.
  bool Diverge();

  machine::Dos& dos_;
  DosFile* old_;
  Begin begin_;
  std::optional<DosSink> sink_;
  machine::Word handle_ = 0;
  machine::Word begin_error_ = 0;
  machine::Word read_error_ = 0;
  bool broken_ = false;
  std::uint64_t taken_ = 0;           ///< bytes taken that agreed with the old archive
  std::vector<std::uint8_t> window_;  ///< the old archive's bytes from window_at_ on
  std::uint64_t window_at_ = 0;
};

}  // namespace archivers

#endif  // ARCSWEEP_ARCHIVERS_REPLACING_SINK_H_
