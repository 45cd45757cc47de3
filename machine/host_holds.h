// File sharing: what a program holds is its own until it lets go or ends.
#ifndef ARCSWEEP_MACHINE_HOST_HOLDS_H_
#define ARCSWEEP_MACHINE_HOST_HOLDS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <utility>

#include "machine/types.h"
#include "machine/unique_fd.h"

namespace machine {

/// The holds of one machine. A hold is an exclusive flock on an open file
/// description of the held file or directory, kept in a descriptor closed
/// on exec: another machine, in this process or another, cannot take it,
/// children inherit none, and the kernel drops it with the process. This
/// machine's own holds never stand in its way: a second writer of a file it
/// holds shares the hold.
class HostHolds {
 public:
  HostHolds() = default;
  HostHolds(const HostHolds&) = delete;
  HostHolds& operator=(const HostHolds&) = delete;

  /// True when this machine holds the object that st describes.
  bool Own(const struct stat& st) const { return held_.count(KeyOf(st)) != 0; }

  /// Takes a hold on the object fd is open on (st: its fstat), or shares the
  /// one this machine has. A writer's hold lasts until its last writer is
  /// released; a lasting one (a file or directory created in a drive root)
  /// until Forget. kOk, or kSharingViolation when another program holds it.
  DosError Take(int fd, const struct stat& st, bool lasting);
  /// A writer of the object st describes is done with it.
  void ReleaseWriter(const struct stat& st);
  /// Whether the hold of st lasts beyond its writers.
  bool Lasting(const struct stat& st) const;
  /// The object st describes is gone by this machine's hand: its hold goes.
  void Forget(const struct stat& st) { held_.erase(KeyOf(st)); }
  /// The object of from was replaced by the one fd is open on (st): the hold
  /// moves to it, with its writers and lasting mark.
  void Move(const struct stat& from, int fd, const struct stat& st);

  /// Makes sure no other program holds the object fd is open on: kOk (fd
  /// then carries a hold until it is closed, unless this machine holds the
  /// object already), or kSharingViolation.
  DosError Check(int fd, const struct stat& st) const;

  /// Number of objects held (for tests).
  std::size_t size() const { return held_.size(); }

 private:
  using Key = std::pair<dev_t, ino_t>;
  struct Entry {
    UniqueFd lock;
    int writers = 0;
    bool lasting = false;
  };
  static Key KeyOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

  std::map<Key, Entry> held_;
};

/// Tries an exclusive flock on fd without waiting: true when it is taken,
/// or when the file system has no such locks; false when another open file
/// description holds one.
bool TryLock(int fd);

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_HOST_HOLDS_H_
