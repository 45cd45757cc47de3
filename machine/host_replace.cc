#include "machine/host_replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "machine/dos_attrib.h"
#include "machine/host_errno.h"
#include "machine/host_files.h"
#include "machine/host_identity.h"

namespace machine {
namespace {

/// Siblings are named this and a slot number, 0 to kSlots - 1: ';' keeps
/// them from DOS, the dot out of a plain host listing. With a fixed set of
/// names a leftover is found by looking each of them up, where a listing of
/// the directory would cost as much as the directory is large.
constexpr std::string_view kSiblingPrefix = ".arcsweep-new;";
constexpr int kSlots = 16;

std::string SlotName(int slot) { return std::string(kSiblingPrefix) + std::to_string(slot); }

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

/// The same file, untouched: another program that wrote it in place, put
/// its time back, changed its mode or linked it keeps the inode and moves
/// its change time.
bool Untouched(const struct stat& now, const struct stat& then) { return Unchanged(IdentityOf(now), IdentityOf(then)); }

/// A new empty file in dir under the first of the free slots that is still
/// free, opened for reading and writing and locked before the name appears,
/// so that no sweep can take it for a leftover. -1 and errno on failure
/// (EMFILE: every slot of the directory is taken by a program at work).
int CreateSibling(int dir, std::uint32_t free_slots, std::string* name) {
  int fd = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    TryLock(fd);
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    int err = EMFILE;
    for (int slot = 0; slot < kSlots; ++slot) {
      if (!(free_slots >> slot & 1)) continue;
      *name = SlotName(slot);
      if (linkat(AT_FDCWD, proc, dir, name->c_str(), AT_SYMLINK_FOLLOW) == 0) return fd;
      err = errno;
      if (err != EEXIST) break;
      err = EMFILE;
    }
    close(fd);
    if (err == EMFILE) {
      errno = EMFILE;
      return -1;
    }
    // No /proc, or a file system that cannot link an unnamed file: a named one.
  }
  for (int slot = 0; slot < kSlots; ++slot) {
    if (!(free_slots >> slot & 1)) continue;
    *name = SlotName(slot);
    fd = openat(dir, name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
      // Named before it is locked: a sweep in between may have taken it
      // for a leftover and removed it, and another program may have made
      // the name anew. Ours only when locked and still under the name.
      struct stat mine, named;
      if (TryLock(fd) && fstat(fd, &mine) == 0 && fstatat(dir, name->c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          SameInode(mine, named)) {
        return fd;
      }
      close(fd);
      continue;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EMFILE;
  return -1;
}

/// The extended attributes of fd: their names, each ending in NUL, in one
/// block. 0, or errno; a file system without them has none.
int ListXattrs(int fd, std::vector<char>* names) {
  for (;;) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? 0 : errno;
    names->resize(static_cast<std::size_t>(size));
    if (size == 0) return 0;
    const ssize_t got = flistxattr(fd, names->data(), names->size());
    if (got >= 0) {
      names->resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;  // ERANGE: one was added meanwhile
  }
}

/// The value of the attribute name of fd. 0, or errno.
int GetXattr(int fd, const char* name, std::vector<char>* value) {
  for (;;) {
    const ssize_t size = fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return errno;
    value->resize(static_cast<std::size_t>(size));
    const ssize_t got = fgetxattr(fd, name, value->data(), value->size());
    if (got >= 0) {
      value->resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

/// Gives to every extended attribute of from, as cp -a does: the user's own
/// (user.*) and the access lists (system.posix_acl_*, copied as attributes)
/// must all come across, or the copy fails with the errno; the others
/// (security.*, trusted.*) come where the user may set them. user.DOSATTRIB
/// is left to the caller, which writes it with its archive bit.
int CopyXattrs(int from, int to, HostReplacer::SetXattr set) {
  std::vector<char> names;
  if (int err = ListXattrs(from, &names)) return err;
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size();) {
    const char* name = names.data() + at;
    const std::string_view n(name);
    at += n.size() + 1;
    if (n.empty() || n == kDosAttribName) continue;
    const bool required = n.starts_with("user.") || n.starts_with("system.posix_acl_");
    int err = GetXattr(from, name, &value);
    if (err == ENODATA) continue;  // removed since the listing
    if (err == 0 && set(to, name, value.data(), value.size(), 0) != 0) err = errno;
    if (err != 0 && required) return err;
  }
  return 0;
}

}  // namespace

bool HostReplacer::Replaceable(const struct stat& st) {
  return S_ISREG(st.st_mode) && !ReadOnlyFile(st) && st.st_nlink <= 1;
}

std::uint32_t HostReplacer::SweepSiblings(int dir) {
  std::uint32_t free_slots = 0;
  for (int slot = 0; slot < kSlots; ++slot) {
    const std::string name = SlotName(slot);
    UniqueFd fd(openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
      if (errno == ENOENT) free_slots |= 1u << slot;
      continue;
    }
    struct stat st, now;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (holds_.Own(st) || !TryLock(fd.get())) continue;  // its program is still at work
    // Locked now: the name still names what was locked, or it is left alone.
    if (fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameInode(st, now) &&
        unlinkat(dir, name.c_str(), 0) == 0) {
      free_slots |= 1u << slot;
    }
  }
  return free_slots;
}

DosError HostReplacer::Begin(const HostObject& t, Replacement* rep, int* fd, struct stat* held) {
  UniqueFd dir(openat(t.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return DosErrorOf(errno, kPathNotFound);
  const std::string& name = t.place.name;
  UniqueFd target(openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!target.valid()) return DosErrorOf(errno, kFileNotFound);
  struct stat st;
  if (fstat(target.get(), &st) != 0) return DosErrorOf(errno, kFileNotFound);
  if (!Replaceable(st)) return kAccessDenied;
  // DOS would let this file be written, the host does not: nothing of
  // another user's is replaced behind their back.
  if (faccessat(dir.get(), name.c_str(), W_OK, AT_EACCESS) != 0) return DosErrorOf(errno, kAccessDenied);
  if (DosError err = static_cast<DosError>(holds_.Take(target.get(), st, false))) return err;

  const std::uint32_t free_slots = SweepSiblings(dir.get());
  *fd = CreateSibling(dir.get(), free_slots, &rep->sibling);
  if (*fd < 0) {
    DosError err = DosErrorOf(errno, kPathNotFound);
    holds_.ReleaseWriter(st);
    return err;
  }
  rep->dir = std::move(dir);
  rep->target = name;
  rep->target_st = st;
  *held = st;
  return kOk;
}

void HostReplacer::Drop(int fd, const Replacement& rep) {
  // The name goes only while it holds our file, never another program's.
  struct stat mine, named;
  if (fstat(fd, &mine) == 0 && fstatat(rep.dir.get(), rep.sibling.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameInode(mine, named)) {
    unlinkat(rep.dir.get(), rep.sibling.c_str(), 0);
  }
}

DosError HostReplacer::Commit(int fd, Replacement& rep, struct stat* held) {
  auto fail = [&](DosError code) {
    Drop(fd, rep);
    return code;
  };
  auto failed = [&](int err) { return fail(DosErrorOf(err, kFileNotFound)); };
  // A Commit since the last write flushed it already: a second flush would
  // only wait for the disk again.
  if (rep.unflushed && fsync(fd) != 0) return failed(errno);
  // The file as it stands now: its name must still hold what was held, as
  // it was then. What another program put there since is not replaced by a
  // copy of what it replaced.
  struct stat now;
  if (fstatat(rep.dir.get(), rep.target.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return failed(errno);
  if (!Untouched(now, rep.target_st)) return fail(kAccessDenied);
  // Owner first: changing it clears the set-id bits that the mode then gives back.
  if (now.st_uid != geteuid() || now.st_gid != getegid()) {
    if (fchown(fd, now.st_uid, now.st_gid) != 0) fchown(fd, static_cast<uid_t>(-1), now.st_gid);
  }
  if (fchmod(fd, now.st_mode & 07777) != 0) return failed(errno);
  {
    UniqueFd old(openat(rep.dir.get(), rep.target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    // Every extended attribute and access list of the old file comes across
    // (after the mode, which an access list refines), or nothing is replaced.
    struct stat opened;
    if (!old.valid() || fstat(old.get(), &opened) != 0) return failed(errno);
    if (!SameInode(opened, now)) return fail(kAccessDenied);
    if (int err = CopyXattrs(old.get(), fd, set_xattr != nullptr ? set_xattr : ::fsetxattr)) return failed(err);
    std::optional<Word> stored = ReadDosAttribFd(old.get());
    if (stored) {
      // The new content is a write: the archive bit is set, as on every file the machine writes.
      const Word bits = static_cast<Word>(*stored | (rep.written ? kAttrArchive : 0));
      if (int err = WriteDosAttribFd(fd, bits)) return failed(err);
    }
  }
  // Only the file written goes in: a sibling name that no longer holds it
  // (removed and made anew by another program) is never renamed over.
  struct stat written, named;
  if (fstat(fd, &written) != 0) return failed(errno);
  if (fstatat(rep.dir.get(), rep.sibling.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return failed(errno);
  if (!SameInode(written, named)) return fail(kAccessDenied);
  if (renameat(rep.dir.get(), rep.sibling.c_str(), rep.dir.get(), rep.target.c_str()) != 0) return failed(errno);
  struct stat fresh;
  if (fstat(fd, &fresh) == 0 && holds_.Lasting(rep.target_st)) {
    holds_.Move(rep.target_st, fd, fresh);
    *held = fresh;
  }
  // The new file stands; a failing directory flush is still reported.
  const int synced = fsync(rep.dir.get()) == 0 ? 0 : errno;
  return synced == 0 || synced == EINVAL ? kOk : DosErrorOf(synced, kFileNotFound);
}

}  // namespace machine
