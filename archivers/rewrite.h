// Putting a new archive in place of the old one, so that at every instant
// one of the two is whole under the archive's name.
//
// The machine's replace service makes a sibling of the archive that DOS
// cannot see, held by this program; the new archive is written into it with
// every write checked, flushed to the disk, read back and tested whole
// (every member decoded again, CRC and length), and only then renamed over
// the old one in one step. Any failure, and a break before the rename,
// removes the sibling and leaves the old archive byte for byte. A new
// archive that would be the old one byte for byte is never begun: the old
// one is left as it is, neither written nor flushed.
#ifndef ARCSWEEP_ARCHIVERS_REWRITE_H_
#define ARCSWEEP_ARCHIVERS_REWRITE_H_

#include <functional>
#include <string>

#include "arcfmt/archive/comments.h"
#include "arcfmt/archive/writer.h"
#include "archivers/archive_index.h"
#include "archivers/job.h"

namespace archivers {

/// Writes the entries of the new archive (not the end entry).
using FillArchive = std::function<arcfmt::Status(arcfmt::ArchiveWriter& writer)>;

/// Replaces the archive at the DOS path with what fill writes, followed by
/// the end entry, the bytes of comments.tail (read from old) and the
/// comments; the new archive must read back with members members. old, when
/// not null, is closed just before the rename; the new bytes are compared
/// with its own as they come, and when they are the same nothing is written
/// and standard output says that the archive is unchanged. Done, or the
/// failure told with the archive's name.
JobEnd Rewrite(const JobContext& ctx, const std::string& path, const FillArchive& fill,
               const arcfmt::Comments& comments, OpenArchive* old, int members);

/// The refusal of an archive that another program changed since it was
/// read (or since the caller checked it): left as that program made it.
JobEnd ChangedByAnother(const JobContext& ctx, const std::string& path);

/// Refuses an archive that may not be rewritten, before anything is read:
/// missing, a directory, read-only, or held by more than one hard link.
bool MayRewrite(const JobContext& ctx, const std::string& path, JobEnd* end);

}  // namespace archivers

#endif  // ARCSWEEP_ARCHIVERS_REWRITE_H_
