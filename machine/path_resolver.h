// Resolving DOS paths to host entries, in two steps: the path is first
// made canonical against the current drive and directory (DosPath), then
// the drive finds its names one at a time on directory handles (PathResolver).
//
// The walk follows a symlink on the way to a directory when its target lies
// inside the drive (host_walk.h); a symlink at the last name is located as
// the link itself, and following it is a step of its own (Follow). So a
// service that creates, deletes or renames a name sees the entry that stands
// there, and one that opens or searches sees what it leads to.
#ifndef ARCSWEEP_MACHINE_PATH_RESOLVER_H_
#define ARCSWEEP_MACHINE_PATH_RESOLVER_H_

#include <sys/stat.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/boot_config.h"
#include "machine/host_walk.h"
#include "machine/types.h"
#include "machine/unique_fd.h"

namespace machine {

class DirIndexCache;

/// A DOS path made canonical: its drive, and its names from the drive's
/// root with the current directory put in front and "." left out. ".."
/// stays a name: it goes back the way the walk came, which only the walk knows.
struct DosPath {
  int drive = 0;
  std::vector<std::string_view> names;
  /// The path ends in ".", ".." or no name: every name is one of a
  /// directory on the way, and the path names the directory reached.
  bool directory = false;
};

/// Makes path canonical against current_drive and the current directory of
/// each drive (cwd, DOS form without drive and leading "\"). kPathNotFound
/// for an empty path, a drive that is no letter, or an empty name.
DosError MakeDosPath(std::string_view path, int current_drive, const std::array<std::string, 26>& cwd,
                     DosPath* out);

/// The entry a DOS path locates: a name in a host directory, held by that
/// directory's handle. For a path that names a directory by ".", ".." or
/// nothing, the entry is that directory in its real parent (the drive root
/// is its own, with an empty name).
struct LocatedEntry {
  int drive = 0;
  std::vector<std::string> names;  ///< DOS names from the drive root, in host case where found
  int dir = -1;                    ///< handle (O_PATH) of the entry's directory; owned by dir_owned or the drive
  UniqueFd dir_owned;
  std::vector<std::string> chain;  ///< host names from the root to dir, no symlink among them
  std::string name;                ///< the entry's host name; as written when missing; empty for the root
  bool exists = false;             ///< an entry of any kind, a symlink included, stands there
  bool valid_name = true;          ///< false: the last name can name no host file (nothing was looked up)
  struct stat st {};               ///< what lstat says of the entry, when it exists
  std::string dos_parent;          ///< host path of the directory ".." names after the path

  bool is_link() const { return exists && S_ISLNK(st.st_mode); }
  bool is_root() const { return names.empty(); }
  bool in_root() const { return chain.empty() && !names.empty(); }
  std::string_view leaf() const { return names.empty() ? std::string_view() : names.back(); }
};

/// What a located entry names: the entry itself, or the target of the
/// symlink that stands there. Valid while the entry is.
struct HostObject {
  HostPlace place;        ///< place.dir is set only when a symlink led to another directory
  int dir = -1;           ///< the directory that holds it: place.dir, or the entry's own
  std::string host;       ///< its host path (where it would lie, when missing)
  bool exists = false;
  struct stat st {};      ///< what stat says of it, when it exists
};

class PathResolver {
 public:
  /// Opens a walker for every mapped drive of config. index is the
  /// case-insensitive index of the machine; both outlive the resolver.
  PathResolver(const BootConfig& config, DirIndexCache& index);
  ~PathResolver();
  PathResolver(const PathResolver&) = delete;
  PathResolver& operator=(const PathResolver&) = delete;

  /// Finds path's names one by one: exact host name first, then any case.
  /// A missing last name is located as written. kPathNotFound when the
  /// drive is not mapped or a directory on the way is missing.
  DosError Locate(const DosPath& path, LocatedEntry* out) const;

  /// Follows a symlink at e to its target inside the drive; for any other
  /// entry the object is the entry itself. False when e is a symlink DOS
  /// cannot see (its target out of the drive, looping or unreadable).
  bool Follow(const LocatedEntry& e, HostObject* out) const;

  /// The walker of drive, or null when it is not mapped or cannot be opened.
  const DriveWalker* walker(int drive) const;

 private:
  /// One directory of a walk.
  struct Frame {
    UniqueFd owned;                  ///< the handle, unless it is the drive root's
    int fd = -1;                     ///< O_PATH handle
    std::vector<std::string> chain;  ///< host names from the root, no symlink among them
  };
  /// A name found in a directory, not followed.
  struct Entry {
    bool found = false;
    std::string host_name;
    struct stat st {};  ///< lstat of the entry (S_IFDIR alone for a directory opened at once)
    UniqueFd dir;       ///< with want_dir, a handle (O_PATH) of a directory found
  };
  /// Looks name up in the directory of frame: exact name first, then any
  /// case. want_dir: the name lies on the way to another, so a directory
  /// found is opened at once.
  DosError FindName(const DriveWalker& walker, const Frame& frame, std::string_view name, bool want_dir,
                    Entry* out) const;
  /// The frame of a directory on the way that entry e of frame names,
  /// following a symlink inside the drive. False when it is no directory.
  bool Enter(const DriveWalker& walker, const Frame& frame, Entry& e, Frame* next) const;
  /// Locates the directory the walk ended in (by ".", ".." or nothing).
  /// r holds the DOS names walked; it is moved to out.
  DosError LocateDirectory(const DriveWalker& walker, std::vector<Frame>& frames, LocatedEntry* r,
                           LocatedEntry* out) const;

  std::array<std::unique_ptr<DriveWalker>, 26> walkers_;
  DirIndexCache& index_;
};

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_PATH_RESOLVER_H_
