// Writing an archive: members compressed with the smallest method, entries
// copied as they were, then the end entry and the comments.
#ifndef ARCSWEEP_ARCFMT_ARCHIVE_WRITER_H_
#define ARCSWEEP_ARCFMT_ARCHIVE_WRITER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "arcfmt/archive/comments.h"
#include "arcfmt/archive/prepare.h"
#include "arcfmt/archive/reader.h"
#include "arcfmt/common/format.h"
#include "arcfmt/common/status.h"
#include "arcfmt/common/stream.h"

namespace arcfmt {

/// What AddMember or AddPrepared wrote.
struct MemberWritten {
  EntryHeader header;
  std::uint64_t offset = 0;  ///< file offset of its entry
};

class ArchiveWriter {
 public:
  /// Writes to out, which must outlive the writer; out's first byte is at
  /// file offset 0.
  explicit ArchiveWriter(ByteSink& out);
  ~ArchiveWriter();

  /// Prepares the member from data and writes it: data is read once when the
  /// chosen method's bytes are held (PrepareMember says when), else rewound
  /// and encoded again. kBadArgument for a name that is not 8.3, kReadFailed,
  /// kWriteFailed.
  Status AddMember(const MemberInfo& info, RewindableSource& data, int method = kBest,
                   MemberWritten* written = nullptr);
  /// Writes a prepared member: its held bytes when it has them, else its
  /// method's encoding of input (read from where it stands), which must
  /// then be given and give what was prepared (kReadFailed when it does not).
  Status AddPrepared(const PreparedMember& member, RewindableSource* input, MemberWritten* written = nullptr);
  /// Copies reader's current entry (a member or an informational entry) as
  /// it is stored.
  Status CopyEntry(ArchiveReader& reader);
  /// Copies reader's current member's compressed data as it is stored, under
  /// header (the member's own header with another name, say); header's
  /// method and compressed size must be those of the entry.
  Status CopyEntryAs(ArchiveReader& reader, const EntryHeader& header);
  /// Writes the end entry, then the bytes of comments.tail copied from
  /// tail_from (the file they were read from; it must be given when there
  /// are any) and, when comments is not empty, the trailer.
  Status Finish(const Comments& comments = {}, RandomAccessFile* tail_from = nullptr);
  /// Bytes written so far.
  std::uint64_t offset() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace arcfmt

#endif  // ARCSWEEP_ARCFMT_ARCHIVE_WRITER_H_
