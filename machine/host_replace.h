// Replacing a file in one step: a new sibling beside it, held by this
// machine and invisible to DOS, renamed over it once it is whole.
//
// At every instant the old or the new file stands under the name. A killed
// program leaves at most its sibling, whose hold the kernel dropped with it;
// the next Begin in that directory removes it. HostFiles keeps the handle;
// this class makes, commits and drops what stands behind it.
#ifndef ARCSWEEP_MACHINE_HOST_REPLACE_H_
#define ARCSWEEP_MACHINE_HOST_REPLACE_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/host_holds.h"
#include "machine/path_resolver.h"
#include "machine/types.h"
#include "machine/unique_fd.h"

namespace machine {

/// What a handle of the replace service replaces.
struct Replacement {
  UniqueFd dir;         ///< the directory of the sibling and of the file it replaces
  std::string sibling;  ///< the sibling's name there
  std::string target;   ///< the replaced file's name there
  struct stat target_st {};
  bool written = false;
  bool unflushed = true;  ///< changed since the last Commit flushed it (a new file is, until one)
};

class HostReplacer {
 public:
  /// holds is the machine's, and outlives the replacer.
  explicit HostReplacer(HostHolds& holds) : holds_(holds) {}

  /// True when what st describes may be replaced: a writable regular file with one link.
  static bool Replaceable(const struct stat& st);

  /// Starts replacing target (an existing object, not the drive root): takes
  /// the writer's hold of it and makes its sibling, open for reading and
  /// writing in *fd. On failure nothing is held and nothing made. The
  /// errors are DOS codes as host_errno.h gives them.
  DosError Begin(const HostObject& target, Replacement* rep, int* fd, struct stat* held);
  /// Puts the sibling open as fd in the replaced file's place, with its
  /// owner, mode, extended attributes (as cp -a keeps them) and DOS attributes. When the replaced file is held lastingly,
  /// the hold moves to the new file and *held becomes its status. On a
  /// failure before the rename the sibling is dropped; either way the caller
  /// then closes fd.
  DosError Commit(int fd, Replacement& rep, struct stat* held);
  /// Removes the sibling open as fd, when its name still holds it.
  void Drop(int fd, const Replacement& rep);

  /// How Commit sets an extended attribute on the new file (fsetxattr's
  /// signature); a test puts a failing one here.
  using SetXattr = int (*)(int fd, const char* name, const void* value, std::size_t size, int flags);
  SetXattr set_xattr = nullptr;  ///< null: fsetxattr

 private:
  /// Removes the leftover siblings of ended programs in dir (those whose
  /// hold can be taken); returns the sibling slots that are free, bit n for slot n.
  std::uint32_t SweepSiblings(int dir);

  HostHolds& holds_;
};

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_HOST_REPLACE_H_
