#include "machine/host_holds.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace machine {

bool TryLock(int fd) {
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 || errno != EWOULDBLOCK;
}

DosError HostHolds::Take(int fd, const struct stat& st, bool lasting) {
  auto it = held_.find(KeyOf(st));
  if (it == held_.end()) {
    // A duplicate shares the open file description, and so the lock: the
    // hold stays when the handle's own descriptor is closed.
    UniqueFd lock(fcntl(fd, F_DUPFD_CLOEXEC, 3));
    if (!lock.valid()) return kTooManyOpenFiles;
    if (!TryLock(lock.get())) return kSharingViolation;
    it = held_.emplace(KeyOf(st), Entry{std::move(lock), 0, false}).first;
  }
  if (lasting) {
    it->second.lasting = true;
  } else {
    ++it->second.writers;
  }
  return kOk;
}

void HostHolds::ReleaseWriter(const struct stat& st) {
  auto it = held_.find(KeyOf(st));
  if (it == held_.end()) return;
  if (it->second.writers > 0) --it->second.writers;
  if (it->second.writers == 0 && !it->second.lasting) held_.erase(it);
}

bool HostHolds::Lasting(const struct stat& st) const {
  auto it = held_.find(KeyOf(st));
  return it != held_.end() && it->second.lasting;
}

void HostHolds::Move(const struct stat& from, int fd, const struct stat& st) {
  auto it = held_.find(KeyOf(from));
  if (it == held_.end()) return;
  Entry entry = std::move(it->second);
  held_.erase(it);
  UniqueFd lock(fcntl(fd, F_DUPFD_CLOEXEC, 3));
  if (!lock.valid() || !TryLock(lock.get())) return;
  entry.lock = std::move(lock);
  held_[KeyOf(st)] = std::move(entry);
}

DosError HostHolds::Check(int fd, const struct stat& st) const {
  if (Own(st)) return kOk;
  return TryLock(fd) ? kOk : kSharingViolation;
}

}  // namespace machine
