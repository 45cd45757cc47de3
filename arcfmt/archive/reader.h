// Reading an archive: its entries in order, each member decoded and checked,
// and the comment trailer after the end entry.
//
//   ArchiveReader reader(file);
//   Entry entry;
//   while (true) {
//     Status s = reader.Next(&entry);
//     if (!s.ok()) ...                 // damaged, named with member and offset
//     if (entry.end) break;
//     if (entry.info) continue;        // ARC 6 informational or subdirectory entry (Test checks it;
//                                      // Subdirectory walks a subdirectory's entries)
//     s = reader.Extract(sink);        // or reader.Test()
//   }
//
// Strict: every byte of the file from the archive's start up to the end
// entry belongs to an entry. The start is 0, or for a self-extracting archive
// the offset FindArchiveStart gives. Memory is bounded by the decoders'
// tables and buffers.
#ifndef ARCSWEEP_ARCFMT_ARCHIVE_READER_H_
#define ARCSWEEP_ARCFMT_ARCHIVE_READER_H_

#include <cstdint>
#include <functional>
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
  bool end = false;               ///< the end-of-archive entry (or, inside a subdirectory, its end marker)
  /// No member of its own, kept as it is by every rewrite: an ARC 6
  /// informational entry (20 to 29) or a subdirectory entry (30).
  bool info = false;
  bool subdir = false;            ///< a subdirectory entry (info is true too)
};

/// One entry inside a subdirectory entry, as ArchiveReader::Subdirectory
/// passes it.
struct NestedEntry {
  Entry entry;        ///< with file offsets
  std::string path;   ///< its name after the folders it lies in: "SUBDIR\INNER.TXT"
  int depth = 1;      ///< 1 for the entries of the subdirectory walked, 2 one deeper, ...
};

/// How deep subdirectories may lie in one another: deeper lists are damage
/// (no DOS path could hold them).
inline constexpr int kMostSubdirDepth = 16;

/// The program a self-extracting archive starts with.
enum class Stub {
  kNone,  ///< a plain archive: its first entry is at offset 0
  kExe,   ///< a DOS program with an MZ header; the archive starts where its image ends
  kCom,   ///< a program without a header; the archive starts where entries begin that reach an end entry
};

/// Where the archive in a file begins.
struct ArchiveStart {
  std::uint64_t offset = 0;  ///< of the first entry that is the archive's
  Stub stub = Stub::kNone;
};

/// The start of the archive in file: offset 0 when the file begins with an
/// entry marker (or holds no archive that can be found), else after the
/// program stub of a self-extracting archive. An MZ program's archive starts
/// where its header says the image ends (pages of 512 bytes, the last one
/// holding the last-page count); a program without a header is searched
/// within its first 64 KiB for the first offset whose entries, read by their
/// headers and sizes, reach an end entry after at least one member. An entry
/// named " unpacker " at that offset (or at offset 0) is the stub's loader
/// and belongs to the stub. Bytes that read as an archive from offset 0 when
/// their first byte is taken for the marker are a damaged archive, not a stub.
ArchiveStart FindArchiveStart(RandomAccessFile& file);

/// One record of an ARC 6 informational entry: two bytes of length (the
/// record's, its three header bytes included), a type byte, then the data.
struct InfoRecord {
  std::uint8_t type = 0;
  std::uint64_t offset = 0;   ///< file offset of the record (its length field)
  std::uint16_t length = 0;   ///< of its data, after the three header bytes
};

/// Words for an informational entry's kind ("archive information" for 20),
/// and for a record type known for it ("description"), or null.
const char* InfoEntryKind(int method);
const char* InfoRecordKind(int method, int type);
/// True for the record types whose data is text (NUL-terminated).
bool InfoRecordIsText(int method, int type);

class ArchiveReader {
 public:
  /// Reads file, which must outlive the reader, from the entry at start.
  explicit ArchiveReader(RandomAccessFile& file, std::uint64_t start = 0);
  ~ArchiveReader();

  /// The next entry. Errors: kReadFailed, kNotArchive (first entry),
  /// kBadHeader, kTruncatedHeader, kSizePastEnd, kNoEndEntry. A member of a
  /// method the library does not decode is returned (ok); Extract then says
  /// kUnsupportedMethod.
  Status Next(Entry* entry);
  /// Decodes the current member into sink, checking its length and CRC-16.
  /// kWriteFailed when sink stops.
  Status Extract(ByteSink& sink);
  /// Decodes the current member and checks it, keeping nothing. For an
  /// informational entry: checks that its records hold together (InfoRecords);
  /// for a subdirectory entry: tests every entry inside it.
  Status Test();
  /// For the current subdirectory entry: every entry of its list, and of the
  /// subdirectories inside it, in order (a subdirectory before what it
  /// holds), passed to each with a reader standing on it (Test, Extract,
  /// CopyRaw work on it; its offsets are its slice's). The first error each
  /// returns ends the walk. A list that does not hold together (an entry
  /// reaching past the subdirectory's end, no end marker before it, a list
  /// that does not begin with an entry, nesting deeper than kMostSubdirDepth)
  /// is the error of the reader that found it, named with the path of the
  /// entry at fault and its file offset. Bytes after a list's end marker,
  /// inside the entry, are passed over.
  Status Subdirectory(const std::function<Status(const NestedEntry&, ArchiveReader&)>& each);
  /// The records of the current informational entry, each passed to each in
  /// order (each may be null). kBadInfo, naming the record, when one is cut
  /// short by the entry's end, is shorter than its own header or reaches past
  /// the entry, or when the entry holds no record at all.
  Status InfoRecords(const std::function<void(const InfoRecord&)>& each = nullptr);
  /// Up to max bytes of record's data.
  Status ReadInfoData(const InfoRecord& record, std::size_t max, std::string* data);
  /// Passes the current entry as stored (header and compressed data) to sink,
  /// so a rewrite can keep it without decoding it again.
  Status CopyRaw(ByteSink& sink);
  /// The entry Next returned last.
  const Entry& entry() const;
  /// Passes the current entry's compressed data alone (without its header) to sink.
  Status CopyData(ByteSink& sink);

  /// After Next returned the end entry: the comments after it (none when the
  /// file ends there, or its trailer does not hold together), and where the
  /// other bytes after it lie (their file offsets), which a rewrite keeps.
  Status ReadComments(Comments* comments);
  /// After Next returned the end entry: the offset just after it.
  std::uint64_t end_offset() const;

 private:
  Status Decode(ByteSink* sink);
  Status Copy(ByteSink& sink, bool with_header);
  /// Walks the list of subdirectory entry dir of file (a file of its own
  /// whose first byte is at base in the archive), its entries named after
  /// folder, at depth.
  static Status WalkList(RandomAccessFile& file, std::uint64_t base, const Entry& dir, const std::string& folder,
                         int depth, const std::function<Status(const NestedEntry&, ArchiveReader&)>& each);

  struct State;
  std::unique_ptr<State> state_;
};

/// Tests every entry of the archive in file (from FindArchiveStart): the first
/// error found, or ok. A member of a method not decoded does not end the
/// walk: damage found after it comes first, else its kUnsupportedMethod.
/// members, when not null, receives the number of members tested sound
/// (informational entries, checked too, are not counted).
Status TestArchive(RandomAccessFile& file, int* members = nullptr);

}  // namespace arcfmt

#endif  // ARCSWEEP_ARCFMT_ARCHIVE_READER_H_
