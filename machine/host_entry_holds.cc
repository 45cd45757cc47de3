#include "machine/host_entry_holds.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "machine/host_files.h"

namespace machine {
namespace {

// The file system type statfs reports for a tmpfs (the kernel's number; its
// header is not on every C library's include path).
constexpr decltype(statfs::f_type) kTmpfsMagic = 0x01021994;

/// The lock file's name for the entry name in the folder dir: device and
/// inode in hex, then the name's bytes in hex (a name too long for that, a
/// 64-bit hash of it: two names that meet in it only make each other wait).
std::string KeyOf(const struct stat& dir, std::string_view name) {
  char head[64];
  std::snprintf(head, sizeof head, "%llx-%llx-", static_cast<unsigned long long>(dir.st_dev),
                static_cast<unsigned long long>(dir.st_ino));
  std::string key = head;
  static const char kHex[] = "0123456789abcdef";
  if (name.size() <= 100) {
    for (unsigned char c : name) {
      key += kHex[c >> 4];
      key += kHex[c & 15];
    }
    return key;
  }
  std::uint64_t hash = 1469598103934665603u;
  for (unsigned char c : name) hash = (hash ^ c) * 1099511628211u;
  std::snprintf(head, sizeof head, "h%016llx", static_cast<unsigned long long>(hash));
  return key + head;
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

HostEntryHolds::~HostEntryHolds() {
  while (!held_.empty()) Release(held_.begin()->first);
}

std::string HostEntryHolds::RegistryParent() {
  // Making and removing a small file for every archive costs a journalled
  // inode on a disk; on a tmpfs it is only memory. The choice depends on
  // the host's mounts alone, never on a run's environment ($TMPDIR or
  // $XDG_RUNTIME_DIR differ between a login and a cron job), so every run
  // of the machine makes the same one. A shared folder without the sticky
  // bit would let others rename our registry away: it is not used.
  struct statfs fs;
  struct stat st;
  const bool tmpfs = statfs("/dev/shm", &fs) == 0 && fs.f_type == kTmpfsMagic &&
                     stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) &&
                     ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0);
  return tmpfs ? "/dev/shm" : "/tmp";
}

std::string HostEntryHolds::RegistryPath() {
  return RegistryParent() + "/arcsweep-holds-" + std::to_string(geteuid());
}

bool HostEntryHolds::OpenRegistry() {
  if (registry_.valid()) return true;
  const std::string path = RegistryPath();
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  UniqueFd dir(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!dir.valid() || fstat(dir.get(), &st) != 0) return false;
  // Another user's folder there could remove our lock files, and so let
  // two runs in: it is not used.
  if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) return false;
  registry_ = std::move(dir);
  return true;
}

DosError HostEntryHolds::Hold(HostFiles& files, std::string_view path, Word* hold) {
  std::string host;
  struct stat st;
  bool exists = false;
  if (DosError err = files.HostPathStat(path, &host, &st, &exists)) return err;
  if (!exists) return kFileNotFound;
  const std::size_t slash = host.rfind('/');
  if (slash == std::string::npos || slash + 1 == host.size()) return kAccessDenied;  // a drive's root
  struct stat dir;
  if (stat(slash == 0 ? "/" : host.substr(0, slash).c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
    return kPathNotFound;
  }
  if (!OpenRegistry()) return kAccessDenied;
  const std::string key = KeyOf(dir, std::string_view(host).substr(slash + 1));
  for (const auto& [id, held] : held_) {
    if (held.key == key) return kSharingViolation;  // one hold per entry, this machine's too
  }
  // A holder that lets go removes its lock file, locked, before it closes
  // it: a lock taken on a file that is no longer under the key's name is
  // that one's and is tried again on a new file.
  for (int attempt = 0; attempt < 16; ++attempt) {
    UniqueFd lock(openat(registry_.get(), key.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (!lock.valid()) return kAccessDenied;
    int rc;
    do {
      rc = flock(lock.get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return errno == EWOULDBLOCK ? kSharingViolation : kAccessDenied;
    struct stat mine, named;
    if (fstat(lock.get(), &mine) != 0) return kAccessDenied;
    if (fstatat(registry_.get(), key.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameInode(mine, named)) continue;
    while (held_.count(next_) != 0 || next_ == 0) ++next_;
    *hold = next_++;
    held_[*hold] = Held{key, std::move(lock)};
    return kOk;
  }
  return kSharingViolation;
}

DosError HostEntryHolds::Release(Word hold) {
  auto it = held_.find(hold);
  if (it == held_.end()) return kInvalidHandle;
  unlinkat(registry_.get(), it->second.key.c_str(), 0);
  held_.erase(it);  // closes the lock file, and so lets go of the lock
  return kOk;
}

}  // namespace machine
