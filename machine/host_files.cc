#include "machine/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cerrno>
#include <ctime>
#include <vector>

#include "machine/dir_index.h"
#include "machine/dir_search.h"
#include "machine/dos_attrib.h"
#include "machine/dos_names.h"
#include "machine/dos_stamp.h"

namespace machine {
namespace {

/// Longest current directory, in characters after "X:\".
constexpr std::size_t kMaxCurrentDir = 64;

/// count, cut so that a read or write at fd's position ends at the last
/// position DOS holds at the latest (none passes it, so none wraps).
Word UpToLastPosition(int fd, Word count) {
  const off_t here = lseek(fd, 0, SEEK_CUR);
  if (here < 0) return count;  // no position to pass (a pipe)
  const std::int64_t room = std::int64_t{kMaxPosition} - here;
  return room <= 0 ? Word{0} : static_cast<Word>(std::min<std::int64_t>(count, room));
}

std::string JoinDos(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += '\\';
    out += n;
  }
  return out;
}

// Stores want (bits within mask) unless the entry already has them; bits
// outside mask that are stored stay. 0 or errno.
int StoreBits(int fd, const std::string& path, bool is_dir, std::string_view name, Word want, Word mask) {
  std::optional<Word> stored = fd >= 0 ? ReadDosAttribFd(fd) : ReadDosAttrib(path);
  Word effective = stored ? static_cast<Word>(*stored & mask) : DefaultStoredBits(is_dir, name);
  if (effective == want) return 0;
  Word value = static_cast<Word>((stored.value_or(0) & ~mask) | want);
  return fd >= 0 ? WriteDosAttribFd(fd, value) : WriteDosAttrib(path, value);
}

}  // namespace

HostFiles::HostFiles(const BootConfig& config)
    : config_(config),
      index_(std::make_unique<DirIndexCache>()),
      resolver_(config, *index_),
      searches_(std::make_unique<SearchTable>()) {
  for (int h = 0; h < kFirstFreeHandle; ++h) {
    handles_[h].fd = h < 3 ? h : -1;
    handles_[h].mode = kOpenReadWrite;
    handles_[h].predefined = true;
  }
  std::string dos;
  if (config.DosPathOf(config.host_cwd, &dos) && dos.size() - 3 <= kMaxCurrentDir) {
    current_drive_ = dos[0] - 'A';
    cwd_[current_drive_] = dos.substr(3);
    return;
  }
  for (int d : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 0, 1}) {
    if (!config.drive_roots[d].empty()) {
      current_drive_ = d;
      return;
    }
  }
}

bool HostFiles::TakeDosCwd(std::string_view dos_cwd) {
  if (dos_cwd.size() < 3 || dos_cwd[1] != ':' || dos_cwd[2] != '\\') return false;
  LocatedEntry r;
  HostObject obj;
  if (LocateObject(dos_cwd, &r, &obj) != kOk || !obj.exists || !S_ISDIR(obj.st.st_mode)) return false;
  struct stat here;
  if (stat(config_.host_cwd.c_str(), &here) != 0 || here.st_dev != obj.st.st_dev || here.st_ino != obj.st.st_ino) {
    return false;
  }
  std::string dos = JoinDos(r.names);
  if (dos.size() > kMaxCurrentDir) return false;
  current_drive_ = r.drive;
  cwd_[r.drive] = std::move(dos);
  return true;
}

HostFiles::~HostFiles() {
  for (OpenFile& f : handles_) {
    if (f.predefined || f.fd < 0) continue;
    if (f.replace) {
      DropReplacement(f);
    } else {
      close(f.fd);
    }
    f = OpenFile{};
  }
}

DosError HostFiles::Report(DosError error) {
  if (!IsCritical(error)) return error;
  // Retry and ignore are not offered: every answer fails the call.
  if (on_critical) on_critical(CriticalOf(error));
  return kFailOnInt24;
}

DosError HostFiles::Locate(std::string_view path, LocatedEntry* out) const {
  DosPath dos;
  if (DosError err = MakeDosPath(path, current_drive_, cwd_, &dos)) return err;
  return resolver_.Locate(dos, out);
}

DosError HostFiles::LocateObject(std::string_view path, LocatedEntry* entry, HostObject* out) const {
  if (DosError err = Locate(path, entry)) return err;
  if (!entry->valid_name || !resolver_.Follow(*entry, out)) return kFileNotFound;
  return kOk;
}

int HostFiles::OpenObject(const HostObject& obj, int flags) {
  if (obj.place.name.empty()) return openat(obj.dir, ".", flags | O_CLOEXEC | O_NOCTTY);
  return openat(obj.dir, obj.place.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
}

HostFiles::OpenFile* HostFiles::Lookup(Word handle) {
  if (handle >= kHandleCount) return nullptr;
  OpenFile& f = handles_[handle];
  return (f.predefined || f.fd >= 0) ? &f : nullptr;
}

int HostFiles::FreeSlot() const {
  for (int h = kFirstFreeHandle; h < kHandleCount; ++h) {
    if (handles_[h].fd < 0) return h;
  }
  return -1;
}

void HostFiles::MarkArchive(OpenFile& f) {
  if (f.archive_marked) return;
  f.archive_marked = true;
  std::optional<Word> stored = ReadDosAttribFd(f.fd);
  if (stored && (*stored & kAttrArchive) == 0) WriteDosAttribFd(f.fd, static_cast<Word>(*stored | kAttrArchive));
}

// --- Files --------------------------------------------------------------------

DosError HostFiles::Create(std::string_view path, Word attr, Word* handle) {
  return CreateFile(path, attr, kAccessDenied, /*new_only=*/false, handle);
}

DosError HostFiles::CreateNoFollow(std::string_view path, Word attr, Word* handle) {
  return CreateFile(path, attr, kSymlinkAtName, /*new_only=*/false, handle);
}

DosError HostFiles::CreateNew(std::string_view path, Word attr, Word* handle) {
  return CreateFile(path, attr, kFileExists, /*new_only=*/true, handle);
}

DosError HostFiles::CreateFile(std::string_view path, Word attr, DosError link_error, bool new_only, Word* handle) {
  if (attr & (kAttrVolume | kAttrDirectory)) return kAccessDenied;
  LocatedEntry r;
  if (DosError err = Locate(path, &r)) return err;
  // A name taken in any case, by any entry, is never opened by 5Bh.
  if (new_only && r.exists) return kFileExists;
  // Creating never follows a symlink at the last name, inside the drive or out of it.
  if (r.is_link()) return link_error;
  if (r.exists && (S_ISDIR(r.st.st_mode) || ReadOnlyFile(r.st))) return kAccessDenied;
  if (!r.valid_name) return kPathNotFound;
  if (config_.write_protected[r.drive]) return Protected();
  const int slot = FreeSlot();
  if (slot < 0) return kTooManyOpenFiles;
  const int dir = r.dir;
  std::string name = r.exists ? r.name : UpperAscii(r.name);
  UniqueFd fd;
  bool made = false;
  // A file found at the name is opened first; one gone since the lookup is
  // made anew, as is a name another program takes meanwhile opened.
  bool open_existing = r.exists;
  for (int attempt = 0; attempt < 4 && !fd.valid(); ++attempt) {
    // A new name is made with O_EXCL, an existing file opened without
    // truncating it: it is cut only once it is held.
    if (!open_existing) {
      fd.reset(openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
      if (fd.valid()) {
        made = true;
        break;
      }
      if (errno != EEXIST) return Fail(errno, kPathNotFound);
      // Another program made the name since it was looked up: 5Bh leaves its file alone.
      if (new_only) return kFileExists;
    }
    open_existing = false;
    fd.reset(openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    // A symlink put at the name since it was looked up is refused as one found there.
    if (!fd.valid() && errno == ELOOP) return link_error;
    if (!fd.valid() && errno != ENOENT) return Fail(errno, kPathNotFound);
  }
  if (!fd.valid()) return kAccessDenied;
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return Fail(errno, kPathNotFound);
  if (!S_ISREG(st.st_mode)) return kAccessDenied;
  if (!made && ReadOnlyFile(st)) return kAccessDenied;
  if (DosError err = holds_.Take(fd.get(), st, r.in_root())) return err;
  if (!made && ftruncate(fd.get(), 0) != 0) {
    DosError err = Fail(errno, kAccessDenied);
    holds_.ReleaseWriter(st);
    return err;
  }
  const Word want = static_cast<Word>(kAttrArchive | (attr & (kAttrHidden | kAttrSystem)));
  StoreBits(fd.get(), {}, false, name, want, kStoredFileBits);
  if (attr & kAttrReadOnly) {
    // The new handle stays writable, as on DOS; later opens see a read-only file.
    fchmod(fd.get(), st.st_mode & 07555);
  }
  OpenFile f;
  f.fd = fd.release();
  f.mode = kOpenReadWrite;
  f.archive_marked = true;
  f.holds = true;
  f.held = st;
  f.host = resolver_.walker(r.drive)->HostPathOf(r.chain, name);
  handles_[slot] = std::move(f);
  *handle = static_cast<Word>(slot);
  return kOk;
}

DosError HostFiles::Open(std::string_view path, Byte mode, Word* handle) {
  return OpenPath(path, mode, /*follow=*/true, handle);
}

DosError HostFiles::OpenNoFollow(std::string_view path, Byte mode, Word* handle) {
  const DosError err = OpenPath(path, mode, /*follow=*/false, handle);
  // The entry is opened with O_NOFOLLOW: a symlink put at the name after the
  // lookup fails the open (as a missing path), and is told as what it is.
  LocatedEntry now;
  if (err == kPathNotFound && Locate(path, &now) == kOk && now.is_link()) return kSymlinkAtName;
  return err;
}

DosError HostFiles::LocateOwnName(std::string_view path, LocatedEntry* entry, HostObject* out) const {
  if (DosError err = Locate(path, entry)) return err;
  if (entry->is_link()) return kSymlinkAtName;
  if (!entry->valid_name || !resolver_.Follow(*entry, out)) return kFileNotFound;
  return kOk;
}

DosError HostFiles::OpenPath(std::string_view path, Byte mode, bool follow, Word* handle) {
  const Byte access = mode & 0x07;
  if (access > kOpenReadWrite) return kInvalidAccessCode;
  LocatedEntry e;
  HostObject r;
  if (DosError err = follow ? LocateObject(path, &e, &r) : LocateOwnName(path, &e, &r)) return err;
  if (!r.exists) return kFileNotFound;
  if (S_ISDIR(r.st.st_mode)) return kAccessDenied;
  // A named pipe or socket is no file DOS could have (an open for reading
  // would wait for a writer for ever).
  if (S_ISFIFO(r.st.st_mode) || S_ISSOCK(r.st.st_mode)) return kAccessDenied;
  if (access != kOpenRead && ReadOnlyFile(r.st)) return kAccessDenied;
  const int slot = FreeSlot();
  if (slot < 0) return kTooManyOpenFiles;
  // Opened without waiting, in case a pipe has taken the name since it was
  // looked up: such a pipe is refused below, and any other handle is made
  // blocking again. Mode 2 opens for reading only until its first write
  // (TakeWriteAccess): a program that another process starts meanwhile
  // would meet "text file busy" with a writer open on it, and the program
  // search opens every candidate that way. On a write-protected drive every
  // open succeeds for reading only, and a change through the handle fails as
  // the drive's other changes do.
  const bool protect = config_.write_protected[e.drive];
  const bool deferred = access == kOpenReadWrite && !protect;
  const int flags = (access == kOpenWrite && !protect ? O_WRONLY : O_RDONLY) | O_NONBLOCK;
  int fd = OpenObject(r, flags);
  WriteBlock block = protect ? WriteBlock::kWriteProtected : WriteBlock::kNone;
  if (fd < 0 && access != kOpenRead &&
      (errno == EACCES || errno == EPERM || errno == ETXTBSY || errno == EROFS)) {
    // DOS lets this file be written but the host does not: open it anyway,
    // and let writes through the handle fail.
    block = errno == EROFS ? WriteBlock::kWriteProtected : WriteBlock::kDenied;
    fd = OpenObject(r, O_RDONLY | O_NONBLOCK);
  }
  if (fd < 0) return Fail(errno, kFileNotFound);
  struct stat opened;
  // (A regular file ignores the flag: it keeps it, saving two calls an open.)
  if (fstat(fd, &opened) != 0 || S_ISFIFO(opened.st_mode) || S_ISSOCK(opened.st_mode) ||
      (!S_ISREG(opened.st_mode) && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
    close(fd);
    return kAccessDenied;
  }
  // A file longer than any DOS position reaches could be read or written
  // only in part: it is no file DOS could have.
  if (S_ISREG(opened.st_mode) && opened.st_size > kMaxPosition) {
    close(fd);
    return kFileTooLarge;
  }
  OpenFile f;
  f.fd = fd;
  f.mode = access;
  f.block = block;
  f.write_deferred = deferred;
  f.host = r.host;
  if (access != kOpenRead && !protect && (S_ISREG(opened.st_mode) || S_ISDIR(opened.st_mode))) {
    if (DosError err = holds_.Take(fd, opened, false)) {
      close(fd);
      return err;
    }
    f.holds = true;
    f.held = opened;
  }
  handles_[slot] = std::move(f);
  *handle = static_cast<Word>(slot);
  return kOk;
}

DosError HostFiles::Close(Word handle) {
  OpenFile* f = Lookup(handle);
  if (f == nullptr) return kInvalidHandle;
  if (f->predefined) return kOk;  // the host's standard descriptors stay
  // A replacement closed unfinished is abandoned: the file stays as it was.
  if (f->replace) {
    DropReplacement(*f);
    return kOk;
  }
  CloseSlot(*f);  // nothing is buffered: closing writes nothing, and keeps a set stamp
  return kOk;
}

void HostFiles::CloseSlot(OpenFile& f) {
  close(f.fd);
  if (f.holds) holds_.ReleaseWriter(f.held);
  f = OpenFile{};
}

DosError HostFiles::Read(Word handle, void* buffer, Word count, Word* done) {
  *done = 0;
  OpenFile* f = Lookup(handle);
  if (f == nullptr) return kInvalidHandle;
  if (f->mode == kOpenWrite) return kAccessDenied;
  if (f->fd < 0) return kOk;
  if (!f->predefined) count = UpToLastPosition(f->fd, count);
  auto* bytes = static_cast<char*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    ssize_t n = read(f->fd, bytes + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (total > 0) break;
      return Fail(errno, kAccessDenied);
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
    if (f->predefined) break;  // a terminal or pipe gives what it has
  }
  *done = static_cast<Word>(total);
  return kOk;
}

DosError HostFiles::Write(Word handle, const void* buffer, Word count, Word* done) {
  *done = 0;
  OpenFile* f = Lookup(handle);
  if (f == nullptr) return kInvalidHandle;
  if (f->mode == kOpenRead) return kAccessDenied;
  if (DosError err = TakeWriteAccess(*f)) return err;
  if (f->block == WriteBlock::kDenied) return kAccessDenied;
  if (f->block == WriteBlock::kWriteProtected) return Report(kWriteProtected);
  if (f->fd < 0) {
    *done = count;
    return kOk;
  }
  if (count == 0) {
    if (f->predefined) return kOk;
    off_t pos = lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0 || ftruncate(f->fd, pos) != 0) return Fail(errno, kAccessDenied);
    MarkArchive(*f);
    if (f->replace) f->replace->written = f->replace->unflushed = true;
    return kOk;
  }
  // What would pass the last position is not written: the short count of a full disk.
  if (!f->predefined) count = UpToLastPosition(f->fd, count);
  const auto* bytes = static_cast<const char*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    ssize_t n = write(f->fd, bytes + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;  // full: a short count, as DOS
      *done = static_cast<Word>(total);
      return Fail(errno, kAccessDenied);
    }
    total += static_cast<std::size_t>(n);
  }
  if (total > 0 && !f->predefined) MarkArchive(*f);
  if (f->replace) f->replace->written = f->replace->unflushed = true;
  *done = static_cast<Word>(total);
  return kOk;
}

DosError HostFiles::TakeWriteAccess(OpenFile& f) {
  if (!f.write_deferred) return kOk;
  // The same open file, not whatever its name leads to now: through the
  // descriptor's own entry in /proc, else by its host path when that still
  // names the same inode.
  int fd = open(("/proc/self/fd/" + std::to_string(f.fd)).c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == ENOENT) {
    struct stat mine, named;
    fd = open(f.host.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0 && (fstat(f.fd, &mine) != 0 || fstat(fd, &named) != 0 || mine.st_dev != named.st_dev ||
                    mine.st_ino != named.st_ino)) {
      close(fd);
      fd = -1;
      errno = EACCES;
    }
  }
  if (fd < 0) {
    const int err = errno;
    // As an open that DOS allows and the host refuses: writes through the
    // handle fail. Anything else may pass, and is tried again next time.
    if (err == EROFS) {
      f.block = WriteBlock::kWriteProtected;
    } else if (err == EACCES || err == EPERM || err == ETXTBSY) {
      f.block = WriteBlock::kDenied;
    } else {
      return Fail(err, kAccessDenied);
    }
    f.write_deferred = false;
    return kOk;
  }
  // The handle keeps its number and position; a hold on the file stays with
  // the read-only description, which the hold's own descriptor keeps open.
  const off_t pos = lseek(f.fd, 0, SEEK_CUR);
  if ((pos >= 0 && lseek(fd, pos, SEEK_SET) < 0) || dup3(fd, f.fd, O_CLOEXEC) < 0) {
    const int err = errno;
    close(fd);
    return Fail(err, kAccessDenied);
  }
  close(fd);
  f.write_deferred = false;
  return kOk;
}

DosError HostFiles::Seek(Word handle, Byte origin, std::int32_t offset, DWord* position) {
  OpenFile* f = Lookup(handle);
  if (f == nullptr) return kInvalidHandle;
  if (origin > kSeekEnd) return kInvalidFunction;
  if (f->fd < 0) {
    *position = 0;
    return kOk;
  }
  // From the start every double word is a position DOS holds: one call, no
  // question for the position first (the most common seek of a reader).
  static_assert(kMaxPosition == 0xFFFF'FFFFu);
  if (origin == kSeekSet) {
    const off_t pos = lseek(f->fd, static_cast<off_t>(static_cast<DWord>(offset)), SEEK_SET);
    if (pos >= 0) {
      *position = static_cast<DWord>(pos);
      return kOk;
    }
    if (errno != ESPIPE) return Fail(errno, kInvalidFunction);
    *position = 0;
    return kOk;
  }
  const off_t here = lseek(f->fd, 0, SEEK_CUR);
  if (here < 0) {
    if (errno != ESPIPE) return Fail(errno, kInvalidFunction);
    *position = 0;
    return kOk;
  }
  // From the start the offset is an unsigned double word (CX:DX); from the
  // position or the end a signed one. The sum is taken in 64 bits, so that
  // no position wraps: one before the start or past 4 GiB - 1 (which a
  // DOS position cannot hold) is refused and the position stays.
  std::int64_t base = 0;
  if (origin == kSeekCur) base = here;
  if (origin == kSeekEnd) {
    struct stat st;
    if (fstat(f->fd, &st) != 0) return Fail(errno, kInvalidFunction);
    base = S_ISREG(st.st_mode) ? st.st_size : 0;
  }
  const std::int64_t target = base + (origin == kSeekSet ? std::int64_t{static_cast<DWord>(offset)} : offset);
  if (target < 0) return kInvalidFunction;
  if (target > kMaxPosition) return kFileTooLarge;
  const off_t pos = lseek(f->fd, static_cast<off_t>(target), SEEK_SET);
  if (pos < 0) return Fail(errno, kInvalidFunction);
  *position = static_cast<DWord>(pos);
  return kOk;
}

DosError HostFiles::CheckHold(const HostObject& r, UniqueFd* lock) {
  if (!r.exists || !(S_ISREG(r.st.st_mode) || S_ISDIR(r.st.st_mode))) return kOk;
  lock->reset(OpenObject(r, O_RDONLY | O_NONBLOCK));
  if (!lock->valid()) return kOk;  // what cannot be opened cannot be checked; the host decides
  struct stat st;
  if (fstat(lock->get(), &st) != 0 || st.st_dev != r.st.st_dev || st.st_ino != r.st.st_ino) return kOk;
  return holds_.Check(lock->get(), st);
}

DosError HostFiles::Delete(std::string_view path) {
  LocatedEntry e;
  HostObject r;
  if (DosError err = LocateObject(path, &e, &r)) return err;
  if (!r.exists) return kFileNotFound;
  if (S_ISDIR(r.st.st_mode) || ReadOnlyFile(r.st)) return kAccessDenied;
  if (config_.write_protected[e.drive]) return Protected();
  if (e.is_link()) {
    // The name goes, the file it names stays.
    if (unlinkat(e.dir, e.name.c_str(), 0) != 0) return Fail(errno, kFileNotFound);
    return kOk;
  }
  UniqueFd lock;
  if (DosError err = CheckHold(r, &lock)) return err;
  if (unlinkat(e.dir, e.name.c_str(), 0) != 0) return Fail(errno, kFileNotFound);
  if (holds_.Own(r.st)) holds_.Forget(r.st);
  return kOk;
}

DosError HostFiles::Rename(std::string_view from, std::string_view to) {
  LocatedEntry a, b;
  HostObject object;
  if (DosError err = LocateObject(from, &a, &object)) return err;
  if (!object.exists) return kFileNotFound;
  if (DosError err = Locate(to, &b)) return err;
  if (a.drive != b.drive) return kNotSameDevice;
  if (a.is_root() || b.is_root()) return kAccessDenied;
  if (b.exists) {  // DOS never renames onto a name, nor onto a symlink
    return a.chain == b.chain && a.name == b.name ? kOk : kAccessDenied;
  }
  if (!b.valid_name) return kPathNotFound;
  if (config_.write_protected[a.drive]) return Protected();
  UniqueFd lock;
  if (!a.is_link()) {
    if (DosError err = CheckHold(object, &lock)) return err;
  }
  const std::string target = UpperAscii(b.leaf());
  if (renameat2(a.dir, a.name.c_str(), b.dir, target.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return Fail(errno, kFileNotFound);
    // A file system without the flag: the name was checked a moment ago.
    struct stat st;
    if (fstatat(b.dir, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return kAccessDenied;
    if (renameat(a.dir, a.name.c_str(), b.dir, target.c_str()) != 0) return Fail(errno, kFileNotFound);
  }
  return kOk;
}

DosError HostFiles::GetAttributes(std::string_view path, Word* attr) {
  LocatedEntry e;
  HostObject r;
  if (DosError err = LocateObject(path, &e, &r)) return err;
  if (!r.exists) return kFileNotFound;
  *attr = DosAttributes(r.st, e.leaf(), ReadDosAttrib(r.host));
  return kOk;
}

DosError HostFiles::SetAttributes(std::string_view path, Word attr) {
  LocatedEntry e;
  HostObject r;
  if (DosError err = LocateObject(path, &e, &r)) return err;
  if (!r.exists) return kFileNotFound;
  const bool is_dir = S_ISDIR(r.st.st_mode);
  if ((attr & kAttrVolume) || ((attr & kAttrDirectory) && !is_dir) || e.is_root()) return kAccessDenied;
  if (config_.write_protected[e.drive]) return Protected();
  const Word mask = is_dir ? kStoredDirBits : kStoredFileBits;
  const bool make_read_only = !is_dir && (attr & kAttrReadOnly) && !ReadOnlyFile(r.st);
  const bool make_writable = !is_dir && !(attr & kAttrReadOnly) && ReadOnlyFile(r.st);
  // Through a descriptor of the object itself, so that nothing else is
  // changed when a name is swapped meanwhile; by its path when it cannot be
  // opened (a file without read permission).
  UniqueFd fd(S_ISREG(r.st.st_mode) || is_dir ? OpenObject(r, O_RDONLY | O_NONBLOCK) : -1);
  struct stat st;
  if (fd.valid() && (fstat(fd.get(), &st) != 0 || st.st_ino != r.st.st_ino || st.st_dev != r.st.st_dev)) {
    return kFileNotFound;
  }
  auto change_mode = [&](mode_t mode) {
    return fd.valid() ? fchmod(fd.get(), mode) : fchmodat(r.dir, r.place.name.c_str(), mode, 0);
  };
  // The extended attribute is written while the file is writable.
  if (make_writable && change_mode((r.st.st_mode | S_IWUSR) & 07777) != 0) return Fail(errno, kFileNotFound);
  if (int err = StoreBits(fd.get(), r.host, is_dir, e.leaf(), static_cast<Word>(attr & mask), mask)) {
    return Fail(err, kFileNotFound);
  }
  if (make_read_only && change_mode(r.st.st_mode & 07555) != 0) return Fail(errno, kFileNotFound);
  return kOk;
}

DosError HostFiles::GetStamp(Word handle, DosStamp* stamp) {
  OpenFile* f = Lookup(handle);
  if (f == nullptr) return kInvalidHandle;
  struct stat st;
  if (f->fd < 0 || fstat(f->fd, &st) != 0) {
    *stamp = StampFromTime(std::time(nullptr));
    return kOk;
  }
  *stamp = StampFromTime(st.st_mtime);
  if (!f->predefined) {
    exact_[next_exact_] = ExactTime{st.st_dev, st.st_ino, f->host, *stamp, st.st_mtim};
    next_exact_ = (next_exact_ + 1) % exact_.size();
  }
  return kOk;
}

DosError HostFiles::SetStamp(Word handle, DosStamp stamp) {
  OpenFile* f = Lookup(handle);
  if (f == nullptr) return kInvalidHandle;
  if (f->predefined) return kOk;
  if (f->block == WriteBlock::kWriteProtected) return Protected();
  timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  // The stamp this file (or the file at its path, which it may have
  // replaced) gave: its exact time comes back. The latest read wins. Such a
  // stamp was made from a time, so it is a valid one, and the time zone
  // (which the conversion reads again each time) is needed only for others.
  struct stat st;
  const bool known = fstat(f->fd, &st) == 0;
  bool exact = false;
  for (std::size_t i = 0; i < exact_.size() && !exact; ++i) {
    const ExactTime& e = exact_[(next_exact_ + exact_.size() - 1 - i) % exact_.size()];
    if (!(e.stamp == stamp) || (e.host.empty() && e.ino == 0)) continue;
    if ((known && e.dev == st.st_dev && e.ino == st.st_ino) || (!f->host.empty() && e.host == f->host)) {
      times[1] = e.mtime;
      exact = true;
    }
  }
  if (!exact) {
    std::time_t t;
    if (!TimeFromStamp(stamp, &t)) return kInvalidFunction;
    times[1] = {t, 0};
  }
  // A time that already stands is not set again: setting it would still
  // move the change time, and a backup tool would take the file for changed.
  if (known && st.st_mtim.tv_sec == times[1].tv_sec && st.st_mtim.tv_nsec == times[1].tv_nsec) return kOk;
  if (futimens(f->fd, times) != 0) return Fail(errno, kAccessDenied);
  if (f->replace) f->replace->unflushed = true;
  return kOk;
}

// --- Directories and drives ---------------------------------------------------

DosError HostFiles::FindFirst(std::string_view pattern, Word attr, SearchRecord* rec) {
  if (rec->search_id != 0) {
    searches_->Drop(rec->search_id);
    rec->search_id = 0;
  }
  std::string_view name;
  LocatedEntry e;
  HostObject r;
  UniqueFd list;
  if (DosError err = OpenSearchDirectory(pattern, &e, &r, &list, &name)) return err;
  const DriveWalker* walker = resolver_.walker(e.drive);
  std::vector<std::string> chain = r.place.chain;
  if (!r.place.name.empty()) chain.push_back(r.place.name);
  // Each symlink listed is shown as its target, or not at all when DOS cannot see it.
  SearchTable::LinkView view = [walker, chain](int dir_fd, const std::string& link, struct stat* st, std::string* path) {
    HostPlace place;
    if (!walker->Follow(dir_fd, chain, link, &place) || !place.exists) return false;
    *st = place.st;
    *path = walker->HostPathOf(place.chain, place.name);
    return true;
  };
  // The search reads the whole directory anyway: its pass renews the
  // directory's case-insensitive index as well.
  DirIndexCache::Pass pass = index_->BeginPass(r.host, r.st);
  DWord id = searches_->Start(std::move(list), r.host, e.dos_parent, !e.is_root(), name, static_cast<Word>(attr & 0xFF),
                              std::move(view), &pass);
  if (id == 0) return kPathNotFound;
  index_->EndPass(r.host, std::move(pass));
  if (!searches_->Next(id, rec)) return kNoMoreFiles;
  rec->search_id = id;
  return kOk;
}

DosError HostFiles::OpenSearchDirectory(std::string_view pattern, LocatedEntry* e, HostObject* r, UniqueFd* list,
                                         std::string_view* name) const {
  std::string_view dir;
  const std::size_t bs = pattern.rfind('\\');
  if (bs != std::string_view::npos) {
    const bool root = bs == 0 || (bs == 2 && pattern[1] == ':');
    dir = pattern.substr(0, root ? bs + 1 : bs);
    *name = pattern.substr(bs + 1);
  } else if (pattern.size() >= 2 && pattern[1] == ':') {
    dir = pattern.substr(0, 2);
    *name = pattern.substr(2);
  } else {
    dir = ".";
    *name = pattern;
  }
  if (HasWildcard(dir)) return kPathNotFound;
  if (DosError err = Locate(dir, e)) return err;
  if (!e->valid_name || !resolver_.Follow(*e, r) || !r->exists || !S_ISDIR(r->st.st_mode)) return kPathNotFound;
  list->reset(OpenObject(*r, O_RDONLY | O_DIRECTORY));
  return list->valid() ? kOk : kPathNotFound;
}

DosError HostFiles::HiddenHostNames(std::string_view pattern, bool folders_only, std::vector<std::string>* host_paths) {
  host_paths->clear();
  std::string_view name;
  LocatedEntry e;
  HostObject r;
  UniqueFd list;
  if (DosError err = OpenSearchDirectory(pattern, &e, &r, &list, &name)) return err;
  DIR* dir = fdopendir(list.get());
  if (dir == nullptr) return kPathNotFound;
  list.release();  // the stream owns it now
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    std::string_view n(entry->d_name);
    if (n == "." || n == ".." || IsVisibleName(n) || !MatchesPattern(n, name)) continue;
    if (folders_only) {
      struct stat st;
      if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    }
    names.emplace_back(n);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  const std::string prefix = r.host == "/" ? r.host : r.host + "/";
  for (const std::string& n : names) host_paths->push_back(prefix + n);
  return kOk;
}

DosError HostFiles::FindNext(SearchRecord* rec) {
  if (rec->search_id == 0) return kNoMoreFiles;
  if (!searches_->Next(rec->search_id, rec)) {
    rec->search_id = 0;
    return kNoMoreFiles;
  }
  return kOk;
}

DosError HostFiles::GetCurrentDir(Byte drive, std::string* path) {
  const int d = drive == 0 ? current_drive_ : drive - 1;
  if (d >= 26 || config_.drive_roots[d].empty()) return kInvalidDrive;
  *path = cwd_[d];
  return kOk;
}

DosError HostFiles::ChangeDir(std::string_view path) {
  LocatedEntry r;
  HostObject obj;
  if (DosError err = Locate(path, &r)) return err;
  if (!r.valid_name || !resolver_.Follow(r, &obj) || !obj.exists || !S_ISDIR(obj.st.st_mode)) return kPathNotFound;
  std::string dos = JoinDos(r.names);
  if (dos.size() > kMaxCurrentDir) return kPathNotFound;
  cwd_[r.drive] = std::move(dos);
  return kOk;
}

DosError HostFiles::MakeDir(std::string_view path) {
  LocatedEntry r;
  if (DosError err = Locate(path, &r)) return err;
  if (r.exists) return kAccessDenied;  // a symlink there included
  if (!r.valid_name) return kPathNotFound;
  if (config_.write_protected[r.drive]) return Protected();
  const std::string name = UpperAscii(r.leaf());
  if (mkdirat(r.dir, name.c_str(), 0777) != 0) return Fail(errno, kPathNotFound);
  if (r.in_root()) {
    // A directory made in a root is this program's until it removes it or ends.
    UniqueFd fd(openat(r.dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (fd.valid() && fstat(fd.get(), &st) == 0) {
      if (DosError err = holds_.Take(fd.get(), st, true)) return err;
    }
  }
  return kOk;
}

DosError HostFiles::RemoveDir(std::string_view path) {
  LocatedEntry r;
  HostObject obj;
  if (DosError err = Locate(path, &r)) return err;
  if (!r.valid_name || !resolver_.Follow(r, &obj) || !obj.exists || !S_ISDIR(obj.st.st_mode)) return kPathNotFound;
  if (r.is_root()) return kAccessDenied;
  if (r.is_link()) return kAccessDenied;  // a symlink is no directory to remove
  if (config_.write_protected[r.drive]) return Protected();
  const std::string dos = JoinDos(r.names);
  const std::string& cur = cwd_[r.drive];
  if (cur == dos || (cur.size() > dos.size() && cur.compare(0, dos.size(), dos) == 0 && cur[dos.size()] == '\\')) {
    return kRemoveCurrentDir;
  }
  UniqueFd lock;
  if (DosError err = CheckHold(obj, &lock)) return err;
  if (unlinkat(r.dir, r.name.c_str(), AT_REMOVEDIR) != 0) return Fail(errno, kPathNotFound);
  if (holds_.Own(obj.st)) holds_.Forget(obj.st);
  return kOk;
}

bool HostFiles::WriteProtected(Byte drive) const {
  const int d = drive == 0 ? current_drive_ : drive - 1;
  return d < 26 && !config_.drive_roots[d].empty() && config_.write_protected[d];
}

Byte HostFiles::GetDefaultDrive() { return static_cast<Byte>(current_drive_); }

Byte HostFiles::SelectDrive(Byte drive) {
  if (drive < 26 && !config_.drive_roots[drive].empty()) current_drive_ = drive;
  return 26;
}

DosError HostFiles::GetDiskFree(Byte drive, DiskFree* info) {
  const int d = drive == 0 ? current_drive_ : drive - 1;
  if (d >= 26 || config_.drive_roots[d].empty()) return kInvalidDrive;
  struct statvfs vfs;
  if (statvfs(config_.drive_roots[d].c_str(), &vfs) != 0) return kInvalidDrive;
  const unsigned long long unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  const unsigned long long total = static_cast<unsigned long long>(vfs.f_blocks) * unit;
  const unsigned long long avail = static_cast<unsigned long long>(vfs.f_bavail) * unit;
  // 512-byte sectors, at most 64 per cluster, so that the byte counts a
  // program multiplies out stay within 31 bits; larger disks report 65535.
  constexpr unsigned long long kSector = 512;
  unsigned long long per_cluster = 1;
  while (per_cluster < 64 && total / (kSector * per_cluster) > 0xFFFF) per_cluster *= 2;
  const unsigned long long cluster = kSector * per_cluster;
  info->bytes_per_sector = static_cast<Word>(kSector);
  info->sectors_per_cluster = static_cast<Word>(per_cluster);
  info->total_clusters = static_cast<Word>(std::min<unsigned long long>(0xFFFF, total / cluster));
  info->free_clusters = static_cast<Word>(std::min<unsigned long long>(0xFFFF, avail / cluster));
  return kOk;
}

// --- Host paths ---------------------------------------------------------------

DosError HostFiles::HostPath(std::string_view dos_path, std::string* host_path) {
  struct stat st;
  bool exists = false;
  return HostPathStat(dos_path, host_path, &st, &exists);
}

DosError HostFiles::HostPathStat(std::string_view dos_path, std::string* host_path, struct stat* st, bool* exists) {
  LocatedEntry e;
  HostObject obj;
  if (DosError err = LocateObject(dos_path, &e, &obj)) return err;
  *host_path = std::move(obj.host);
  *exists = obj.exists;
  *st = obj.st;
  return kOk;
}

std::string HostFiles::HostCurrentDir(struct stat* st) {
  LocatedEntry e;
  HostObject obj;
  std::string dos = std::string(1, static_cast<char>('A' + current_drive_)) + ":\\" + cwd_[current_drive_];
  const bool found = LocateObject(dos, &e, &obj) == kOk && obj.exists;
  if (found && st != nullptr) *st = obj.st;
  if (found) return obj.host;
  return {};
}

// --- Replacing a file whole ---------------------------------------------------

DosError HostFiles::ReplaceBegin(std::string_view path, Word* handle) {
  LocatedEntry e;
  HostObject t;
  if (DosError err = LocateObject(path, &e, &t)) return err;
  if (!t.exists) return kFileNotFound;
  if (t.place.name.empty() || !HostReplacer::Replaceable(t.st)) return kAccessDenied;  // the root, or no plain file
  if (config_.write_protected[e.drive]) return Protected();
  const int slot = FreeSlot();
  if (slot < 0) return kTooManyOpenFiles;
  auto rep = std::make_shared<Replacement>();
  OpenFile f;
  if (DosError err = replacer_.Begin(t, rep.get(), &f.fd, &f.held)) return Report(err);
  f.mode = kOpenReadWrite;
  f.archive_marked = true;  // the sibling takes the replaced file's attributes at the commit
  f.holds = true;
  f.replace = std::move(rep);
  handles_[slot] = std::move(f);
  *handle = static_cast<Word>(slot);
  return kOk;
}

void HostFiles::DropReplacement(OpenFile& f) {
  replacer_.Drop(f.fd, *f.replace);
  CloseSlot(f);
}

DosError HostFiles::ReplaceAbandon(Word handle) {
  OpenFile* f = Lookup(handle);
  if (f == nullptr || !f->replace) return kInvalidHandle;
  DropReplacement(*f);
  return kOk;
}

DosError HostFiles::ReplaceCommit(Word handle) {
  OpenFile* f = Lookup(handle);
  if (f == nullptr || !f->replace) return kInvalidHandle;
  const DosError err = replacer_.Commit(f->fd, *f->replace, &f->held);
  CloseSlot(*f);
  return Report(err);
}

DosError HostFiles::Commit(Word handle) {
  OpenFile* f = Lookup(handle);
  if (f == nullptr) return kInvalidHandle;
  if (f->fd < 0) return kOk;
  if (fsync(f->fd) == 0) {
    if (f->replace) f->replace->unflushed = false;
  } else if (errno != EINVAL && errno != EROFS) {
    return Fail(errno, kAccessDenied);
  }
  return kOk;
}


DiskIoError HostFiles::AbsoluteDiskIo(Byte, bool, Word, Word, void*) { return kGeneralFailure; }

}  // namespace machine
