// Holds on directory entries: one archive, one run at a time, whatever
// drive letter or root leads to it.
#ifndef ARCSWEEP_MACHINE_HOST_ENTRY_HOLDS_H_
#define ARCSWEEP_MACHINE_HOST_ENTRY_HOLDS_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>

#include "machine/types.h"
#include "machine/unique_fd.h"

namespace machine {

class HostFiles;

/// The entry holds of one machine. An entry is a name in a host directory,
/// keyed by the directory's device and inode and the name's host bytes, so
/// that every DOS path to it (another drive letter, a drive rooted at a
/// parent or a subfolder, a symlink followed) meets the same hold, and the
/// hold outlasts any file put under the name (a packer's replacement).
///
/// The hold is an exclusive flock on a small file of a registry folder of
/// this user, arcsweep-holds-UID (mode 0700) in /dev/shm when that is a
/// tmpfs, else in /tmp (see RegistryParent), named after the key: not
/// a lock on the archive, which would not survive its replacement, nor one
/// on the archive's folder, which would hold every archive in it, and no
/// file in the collection. Its descriptor is closed on exec, so programs
/// this one starts never meet it, and the kernel drops it with the process.
class HostEntryHolds {
 public:
  HostEntryHolds() = default;
  HostEntryHolds(const HostEntryHolds&) = delete;
  HostEntryHolds& operator=(const HostEntryHolds&) = delete;
  ~HostEntryHolds();

  /// Holds the entry that path resolves to on files (which must exist).
  /// kOk and *hold; kSharingViolation when another program holds it; the
  /// resolver's error; kAccessDenied when the registry cannot be used.
  DosError Hold(HostFiles& files, std::string_view path, Word* hold);
  /// Lets go of hold; kInvalidHandle when it is none of this machine's.
  DosError Release(Word hold);

  /// The registry folder of this user: arcsweep-holds-UID in RegistryParent.
  static std::string RegistryPath();
  /// Where the registry folders are: /dev/shm when it is a tmpfs that
  /// others cannot rename our folder in (not writable by them, or sticky),
  /// else /tmp. The same for every run on the host.
  static std::string RegistryParent();

 private:
  struct Held {
    std::string key;  ///< the lock file's name in the registry
    UniqueFd lock;
  };
  /// Opens the registry, making it when missing; false when it is not a
  /// folder of this user's alone.
  bool OpenRegistry();

  UniqueFd registry_;
  std::map<Word, Held> held_;
  Word next_ = 1;
};

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_HOST_ENTRY_HOLDS_H_
