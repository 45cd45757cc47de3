// Reading an archive: its entries in order, each member decoded and checked,
// and the comment trailer after the end entry.
//
//   ArchiveReader reader(file);
//   Entry entry;
//   while (true) {
//     Status s = reader.Next(&entry);
//     if (!s.ok()) ...                 // damaged, named with member and offset
//     if (entry.end) break;
//     if (entry.info) continue;        // ARC 6 informational entry
//     s = reader.Extract(sink);        // or reader.Test()
//   }
//
// Strict: every byte of the file up to the end entry belongs to an entry.
// Memory is bounded by the decoders' tables and buffers.
#ifndef ARCSWEEP_ARCFMT_ARCHIVE_READER_H_
#define ARCSWEEP_ARCFMT_ARCHIVE_READER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "arcfmt/archive/comments.h"
#include "arcfmt/common/format.h"
#include "arcfmt/common/status.h"
#include "arcfmt/common/stream.h"

namespace arcfmt {

/// One entry as Next finds it.
struct Entry {
  EntryHeader header;
  std::uint64_t offset = 0;       ///< file offset of the entry's marker
  std::uint64_t data_offset = 0;  ///< file offset of its compressed data
  bool end = false;               ///< the end-of-archive entry
  bool info = false;              ///< an ARC 6 informational entry (20 to 29)
};

class ArchiveReader {
 public:
  /// Reads file, which must outlive the reader.
  explicit ArchiveReader(RandomAccessFile& file);
  ~ArchiveReader();

  /// The next entry. Errors: kReadFailed, kNotArchive (first entry),
  /// kBadHeader, kTruncatedHeader, kSizePastEnd, kNoEndEntry. A member of a
  /// method the library does not decode is returned (ok); Extract then says
  /// kUnsupportedMethod.
  Status Next(Entry* entry);
  /// Decodes the current member into sink, checking its length and CRC-16.
  /// kWriteFailed when sink stops.
  Status Extract(ByteSink& sink);
  /// Decodes the current member and checks it, keeping nothing.
  Status Test();
  /// Passes the current entry as stored (header and compressed data) to sink,
  /// so a rewrite can keep it without decoding it again.
  Status CopyRaw(ByteSink& sink);
  /// The entry Next returned last.
  const Entry& entry() const;
  /// Passes the current entry's compressed data alone (without its header) to sink.
  Status CopyData(ByteSink& sink);

  /// After Next returned the end entry: the comments after it (none when the
  /// file ends there, or its trailer does not hold together).
  Status ReadComments(Comments* comments);
  /// After Next returned the end entry: the offset just after it.
  std::uint64_t end_offset() const;

 private:
  Status Decode(ByteSink* sink);
  Status Copy(ByteSink& sink, bool with_header);

  struct State;
  std::unique_ptr<State> state_;
};

/// Tests every entry of file: the first error found, or ok. A member of a
/// method not decoded does not end the walk: damage found after it comes
/// first, else its kUnsupportedMethod. members, when not null, receives the
/// number of members tested sound.
Status TestArchive(RandomAccessFile& file, int* members = nullptr);

}  // namespace arcfmt

#endif  // ARCSWEEP_ARCFMT_ARCHIVE_READER_H_
