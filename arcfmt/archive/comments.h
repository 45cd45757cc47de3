// The comment trailer after the end entry: an archive comment of at most 32
// characters and a comment of 32 characters per member, in 32-byte records,
// a descriptor record and the 8-byte trailer `P` `K` AAh 55h plus the
// descriptor's offset. docs/arc-comments.md gives the layout as written here.
#ifndef ARCSWEEP_ARCFMT_ARCHIVE_COMMENTS_H_
#define ARCSWEEP_ARCFMT_ARCHIVE_COMMENTS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arcfmt/common/status.h"
#include "arcfmt/common/stream.h"

namespace arcfmt {

inline constexpr std::size_t kCommentSize = 32;

/// A run of bytes of a file: [begin, end).
struct ByteSpan {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t size() const { return end - begin; }
  friend bool operator==(const ByteSpan&, const ByteSpan&) = default;
};

struct Comments {
  /// The archive comment as stored (32 bytes, space-padded), if there is one.
  std::optional<std::string> archive_record;
  /// One 32-byte record per member, in archive order, when the archive has
  /// file comments; empty otherwise.
  std::vector<std::string> file_records;
  /// The descriptor record as read (32 bytes), so that a rewrite keeps the
  /// bytes it does not interpret; "" for a new trailer.
  std::string descriptor_record;
  /// Where the bytes after the end entry that are not the trailer's lie in
  /// the file read, in order: what other programs put there (remark
  /// records, a second archive, padding). Readers pass over them; a rewrite
  /// copies them after its end entry, before its trailer, so none is lost.
  std::vector<ByteSpan> tail;

  /// The number of bytes tail holds.
  std::uint64_t TailSize() const;
  bool empty() const { return !archive_record && file_records.empty(); }
  /// The archive comment without its trailing spaces ("" when none).
  std::string ArchiveComment() const;
  /// Sets the archive comment (space-padded; "" removes it); false when text
  /// is longer than 32 characters.
  bool SetArchiveComment(const std::string& text);
};

/// The bytes that follow the end entry of an archive that holds comments
/// (nothing when comments is empty). trailer_offset is the file offset at
/// which these bytes will start (the end entry's end).
std::vector<std::uint8_t> SerializeComments(const Comments& comments, std::uint64_t trailer_offset);

/// Reads the trailer of file whose end entry ends at end_offset into
/// comments: empty when the file ends there, or its last bytes are no
/// trailer, or a trailer's records do not fit between the end entry and the
/// trailer (readers ignore what follows the end entry, and so do we). Only a
/// failed read is an error. comments->tail receives every byte after the
/// end entry outside the trailer: before its first record, and the padding
/// after its last 8 bytes; all of them when there is no trailer of ours.
Status ReadCommentTrailer(RandomAccessFile& file, std::uint64_t end_offset, Comments* comments);

/// ReadCommentTrailer, but a signed trailer that does not hold together is
/// kBadComment: for a caller that has another reading of the offsets to try.
Status ReadCommentTrailerStrict(RandomAccessFile& file, std::uint64_t end_offset, Comments* comments);

}  // namespace arcfmt

#endif  // ARCSWEEP_ARCFMT_ARCHIVE_COMMENTS_H_
