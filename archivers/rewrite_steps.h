// The steps that make a rewritten archive out of the old one: which old
// entries are copied or replaced and where new members go, each step with
// the file comment of its member. Worked out from names alone, before
// anything is read or written.
#ifndef ARCSWEEP_ARCHIVERS_REWRITE_STEPS_H_
#define ARCSWEEP_ARCHIVERS_REWRITE_STEPS_H_

#include <optional>
#include <string>
#include <vector>

#include "arcfmt/archive/comments.h"
#include "archivers/archive_index.h"

namespace archivers {

/// One entry of the new archive.
struct Step {
  enum class Kind { kCopy, kReplace, kAdd };
  Kind kind = Kind::kCopy;
  int entry = -1;     ///< the old entry copied or replaced
  int file = -1;      ///< the file that replaces it or is added
  bool info = false;  ///< an informational entry, copied (no member)
  /// Its member's file comment record, when the new archive has file comments.
  std::optional<std::string> comment;
  /// The further old members of a replaced name (stored in another case),
  /// which go with it.
  std::vector<std::string> also_replaced;
};

/// The steps of adding files (their member names, upper case, in name order)
/// to the archive of entries: every old entry in place, the first member of a
/// file's name in any case replaced by it and a further one dropped, new
/// members in name order before the first old member whose name sorts after
/// theirs. Where the archive has file comments (file_comments), a member
/// keeps its own and a new one, or one that had none, gets a blank record.
std::vector<Step> AddSteps(const std::vector<IndexedEntry>& entries, const std::vector<std::string>& files,
                           bool file_comments);

/// The steps that keep the entries for which keep is true, each with its own comment.
template <typename Keep>
std::vector<Step> KeepSteps(const std::vector<IndexedEntry>& entries, Keep keep) {
  std::vector<Step> steps;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (keep(entries[i])) {
      steps.push_back(Step{Step::Kind::kCopy, static_cast<int>(i), -1, entries[i].info, entries[i].comment, {}});
    }
  }
  return steps;
}

/// The comments of the new archive: those of index, their file comments
/// (when there were any) replaced by the records the steps carry, in order,
/// followed by the records beyond the old members' count, which belong to
/// no member and so to none that goes.
arcfmt::Comments CommentsAfter(const ArchiveIndex& index, const std::vector<Step>& steps);

/// The members the new archive holds.
int MemberCount(const std::vector<Step>& steps);

}  // namespace archivers

#endif  // ARCSWEEP_ARCHIVERS_REWRITE_STEPS_H_
