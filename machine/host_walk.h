// Walking a drive one name at a time on directory handles, so that no
// symlink leads out of it.
#ifndef ARCSWEEP_MACHINE_HOST_WALK_H_
#define ARCSWEEP_MACHINE_HOST_WALK_H_

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "machine/unique_fd.h"

namespace machine {

/// Where an object lies inside a drive, symlinks followed.
struct HostPlace {
  UniqueFd dir;                    ///< handle (O_PATH) of the directory that holds it
  std::vector<std::string> chain;  ///< host names from the drive root to that directory, no symlink among them
  std::string name;                ///< its name there; empty for the drive root itself
  bool exists = false;
  struct stat st {};               ///< what fstat gave for it, when it exists
};

/// One drive's root and the symlink rules below it. A symlink whose target
/// lies inside the root is followed; one that leads out of it, loops or
/// cannot be read is not, and counts as no name at all. Every name is
/// opened on the handle of its directory with O_NOFOLLOW, so a symlink
/// swapped in after a check is never followed by the use.
class DriveWalker {
 public:
  /// Opens the root; valid() is false when it cannot be opened.
  explicit DriveWalker(const std::string& root);

  bool valid() const { return root_.valid(); }
  int root_fd() const { return root_.get(); }
  const std::string& root() const { return root_path_; }

  /// The object that name is in directory dir (reached by chain): a handle
  /// of it opened without following a symlink, and what fstat says of it.
  /// -1 and errno when it cannot be opened.
  static int OpenEntry(int dir, const std::string& name, struct stat* st);

  /// Follows the symlink name of directory dir (reached by chain) to its
  /// target. False when the target lies outside the drive, the links loop or
  /// the link cannot be read. True otherwise, with out->exists false when the
  /// target is missing (out->dir then names where it would lie, when that
  /// directory exists).
  bool Follow(int dir, const std::vector<std::string>& chain, const std::string& name, HostPlace* out) const;

  /// A handle (O_PATH) of the directory at chain from the root, each name
  /// opened as it is and none a symlink. Invalid when it is not there.
  UniqueFd OpenChain(const std::vector<std::string>& chain) const;

  /// OpenChain of the first count names of chain in one host call, with
  /// nothing tried again by other means: invalid, and errno set, when any
  /// name is missing in that exact form, is a symlink or no directory, or
  /// when the host cannot resolve a path so (ENOSYS and the like).
  UniqueFd OpenExactChain(const std::vector<std::string_view>& chain, std::size_t count) const;

  /// The host path of chain and name below the root.
  std::string HostPathOf(const std::vector<std::string>& chain, std::string_view name = {}) const;

 private:
  bool FollowFrom(int dir, std::vector<std::string> chain, const std::string& name, int depth, HostPlace* out) const;
  /// The names of an absolute link target below the root, or false when it lies elsewhere.
  bool BelowRoot(std::string_view target, std::vector<std::string>* names) const;

  UniqueFd root_;
  std::string root_path_;
  std::vector<std::vector<std::string>> root_forms_;  ///< the root as configured and as the host resolves it
};

/// The names of a host path split at "/", empty names and "." left out.
std::vector<std::string> SplitHostNames(std::string_view path);

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_HOST_WALK_H_
