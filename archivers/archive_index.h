// An archive opened on the machine and read through once: its entries in
// order, each member tested on the way, and its comments.
#ifndef ARCSWEEP_ARCHIVERS_ARCHIVE_INDEX_H_
#define ARCSWEEP_ARCHIVERS_ARCHIVE_INDEX_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arcfmt/archive/reader.h"
#include "archivers/dos_stream.h"
#include "archivers/job.h"

namespace archivers {

/// An archive file open for reading; closed when the object goes. One
/// opened to be rewritten is opened for writing too (nothing is written
/// through it), so that from its reading to its replacement no other
/// program changes it (they get a sharing violation).
class OpenArchive {
 public:
  explicit OpenArchive(machine::Dos& dos, bool to_rewrite = false)
      : dos_(dos), file_(dos, 0), to_rewrite_(to_rewrite) {}
  ~OpenArchive() { Close(); }
  OpenArchive(const OpenArchive&) = delete;
  OpenArchive& operator=(const OpenArchive&) = delete;

  /// Opens the DOS path (for reading, or for reading and writing when it is
  /// to be rewritten) and takes its size; the DOS error, or 0.
  machine::Word Open(std::string_view path);
  DosFile& file() { return file_; }
  /// True when it was opened to be rewritten.
  bool to_rewrite() const { return to_rewrite_; }
  void Close();
  /// For one opened to be rewritten: true when the host file under its
  /// name is no longer the one that stood there just after it was opened,
  /// as it was then (a program outside the machine, which its holds do not
  /// stop, wrote it in place or put another file there).
  bool ChangedSinceOpen() const;
  /// Makes identity the file ChangedSinceOpen compares with instead of the
  /// one found at the open: the archive as a caller checked it before this
  /// program started. Call before Open.
  void Expect(const machine::HostIdentity& identity) { expected_ = identity; }

 private:
  machine::Dos& dos_;
  DosFile file_;
  bool to_rewrite_;
  machine::Word handle_ = 0;
  bool open_ = false;
  std::string path_;              ///< the DOS path it was opened by
  bool seen_known_ = false;       ///< seen_ could be read
  machine::HostIdentity seen_;    ///< that file just after it was opened
  std::optional<machine::HostIdentity> expected_;  ///< see Expect
};

/// An entry as the index holds it, with its file comment: the record of the
/// trailer that belongs to it, when there is one (record i belongs to the
/// i-th member).
struct IndexedEntry : arcfmt::Entry {
  std::optional<std::string> comment;
};

/// Every entry before the end entry (members and informational entries).
struct ArchiveIndex {
  arcfmt::ArchiveStart start;  ///< where the archive begins (after a self-extracting program's stub)
  std::vector<IndexedEntry> entries;
  /// The comments as read (file comments included, so that a rewrite that
  /// changes no member keeps them all).
  arcfmt::Comments comments;
  /// The names of the members (informational entries left out), in order.
  std::vector<std::string> MemberNames() const;
  /// The subdirectory entry a name (in any case) or a path below it
  /// (SUBDIR\INNER.TXT) lies in, or null: every rewrite keeps those
  /// entries as they are, so nothing may change in them.
  const IndexedEntry* SubdirectoryOf(std::string_view name) const;
};

/// How one member is checked on the way (the default: reader.Test()).
using MemberCheck = std::function<arcfmt::Status(arcfmt::ArchiveReader& reader, const arcfmt::Entry& entry)>;

/// Reads the archive in file through from its start (after the stub of a
/// self-extracting archive), decoding every member with check (none when
/// check is null and test is false) and, when either is given, checking the
/// records of every informational entry. The first error found, or ok.
arcfmt::Status IndexArchive(arcfmt::RandomAccessFile& file, bool test, ArchiveIndex* index,
                            const MemberCheck& check = nullptr);

/// Opens the archive at the DOS path and indexes it with every member
/// tested. False, with a message naming the archive and the end to return,
/// when it cannot be opened or is not sound (what the message names: the
/// member, the offset, the method), and when an archive opened to be
/// rewritten is self-extracting (its stub is a program: kExitRefused).
bool ReadSoundArchive(const JobContext& ctx, const std::string& path, OpenArchive* archive, ArchiveIndex* index,
                      JobEnd* end, const MemberCheck& check = nullptr);

/// Words for the stub of a self-extracting archive, e.g. "a 1500-byte DOS
/// program (MZ header) comes before the archive"; "" for a plain archive.
std::string StubText(const arcfmt::ArchiveStart& start);

/// The message and status for a DOS error met opening the archive.
JobEnd OpenFailed(const JobContext& ctx, const std::string& path, machine::Word error);

}  // namespace archivers

#endif  // ARCSWEEP_ARCHIVERS_ARCHIVE_INDEX_H_
