// Drives, paths, files, directory search, attributes and stamps of the
// machine, played on host directories.
//
// Each mapped drive is a host directory; DOS paths resolve name by name
// under it (exact host name first, then a case-insensitive match), on
// directory handles, following only the symlinks that stay inside the drive
// (path_resolver.h). A file is replaced whole by host_replace.h. What a program writes, and what it creates in a drive's
// root, it holds against every other program (host_holds.h). HostDos
// forwards its file, directory and drive services here. The services keep
// the signatures and error codes of the Dos interface (dos.h).
//
// Precondition: the BootConfig passed to the constructor has valid drives
// (BootConfig::ValidateDrives) and outlives the object.
#ifndef ARCSWEEP_MACHINE_HOST_FILES_H_
#define ARCSWEEP_MACHINE_HOST_FILES_H_

#include <sys/stat.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/boot_config.h"
#include "machine/dos.h"
#include "machine/host_errno.h"
#include "machine/host_holds.h"
#include "machine/host_replace.h"
#include "machine/path_resolver.h"
#include "machine/types.h"
#include "machine/unique_fd.h"

namespace machine {

class DirIndexCache;
class SearchTable;

class HostFiles {
 public:
  /// Number of DOS handles of the process; 0..4 are the predefined ones.
  static constexpr int kHandleCount = 20;
  static constexpr int kFirstFreeHandle = 5;

  explicit HostFiles(const BootConfig& config);
  ~HostFiles();
  HostFiles(const HostFiles&) = delete;
  HostFiles& operator=(const HostFiles&) = delete;

  /// Raises INT 24h with critical_code; true when the handler answered "fail".
  /// Set by the glue. Unset, or any other answer, still fails the call.
  std::function<bool(Byte critical_code)> on_critical;

  DosError Create(std::string_view path, Word attr, Word* handle);
  DosError Open(std::string_view path, Byte mode, Word* handle);
  DosError OpenNoFollow(std::string_view path, Byte mode, Word* handle);
  DosError CreateNoFollow(std::string_view path, Word attr, Word* handle);
  DosError CreateNew(std::string_view path, Word attr, Word* handle);
  DosError Close(Word handle);
  DosError Read(Word handle, void* buffer, Word count, Word* done);
  DosError Write(Word handle, const void* buffer, Word count, Word* done);
  DosError Seek(Word handle, Byte origin, std::int32_t offset, DWord* position);
  DosError Delete(std::string_view path);
  DosError Rename(std::string_view from, std::string_view to);
  DosError GetAttributes(std::string_view path, Word* attr);
  DosError SetAttributes(std::string_view path, Word attr);
  DosError GetStamp(Word handle, DosStamp* stamp);
  DosError SetStamp(Word handle, DosStamp stamp);
  DosError Commit(Word handle);
  DosError ReplaceBegin(std::string_view path, Word* handle);
  DosError ReplaceCommit(Word handle);
  DosError ReplaceAbandon(Word handle);

  DosError FindFirst(std::string_view pattern, Word attr, SearchRecord* rec);
  DosError FindNext(SearchRecord* rec);
  DosError GetCurrentDir(Byte drive, std::string* path);
  DosError ChangeDir(std::string_view path);
  DosError MakeDir(std::string_view path);
  DosError RemoveDir(std::string_view path);
  Byte GetDefaultDrive();
  Byte SelectDrive(Byte drive);
  DosError GetDiskFree(Byte drive, DiskFree* info);
  /// Drives are host folders without sectors: always fails with 0x0C (general failure).
  DiskIoError AbsoluteDiskIo(Byte drive, bool write, Word first_sector, Word count, void* buffer);

  /// True when drive (0 default, 1 = A) is mapped and write-protected
  /// (BootConfig::write_protected).
  bool WriteProtected(Byte drive) const;
  /// Dos::HiddenHostNames.
  DosError HiddenHostNames(std::string_view pattern, bool folders_only, std::vector<std::string>* host_paths);

  /// The host path dos_path resolves to; a missing last name stays as written.
  DosError HostPath(std::string_view dos_path, std::string* host_path);
  /// HostPath, with what stat said of the path while resolving it: *exists
  /// tells whether it was found, and *st is what stat gave then.
  DosError HostPathStat(std::string_view dos_path, std::string* host_path, struct stat* st, bool* exists);
  /// Host directory of the current directory of the current drive; empty when it is gone.
  /// With st, also what stat said of it while resolving it (left alone when it is gone).
  std::string HostCurrentDir(struct stat* st = nullptr);

  /// Takes dos_cwd ("X:\\..."), a parent's current directory, as the current
  /// drive and directory when it resolves to the host working directory (the
  /// same inode) and fits 64 characters; false, and nothing changed, otherwise.
  bool TakeDosCwd(std::string_view dos_cwd);

 private:
  /// What blocks writes through a handle that DOS opened for writing.
  enum class WriteBlock : Byte { kNone, kDenied, kWriteProtected };
  struct OpenFile {
    int fd = -1;
    Byte mode = kOpenRead;       ///< access as opened by DOS
    bool predefined = false;     ///< handles 0..4: host descriptors 0..2, 3 and 4 discard
    WriteBlock block = WriteBlock::kNone;  ///< the host let it open read-only only
    bool write_deferred = false; ///< mode 2, host write access not taken yet (TakeWriteAccess)
    bool archive_marked = false; ///< archive bit already set by a write through it
    std::string host;            ///< host path it was opened by
    bool holds = false;          ///< counts as a writer of the hold on held
    struct stat held {};
    std::shared_ptr<Replacement> replace;  ///< set for a handle of ReplaceBegin
  };
  /// Reopens f's file for writing in place of its read-only descriptor, at
  /// the first write or truncation through a handle of open mode 2; kOk or
  /// the error of that write (a host that refuses sets f.block instead).
  DosError TakeWriteAccess(OpenFile& f);
  /// Locates and opens the directory a search pattern names; *name receives the pattern's last name.
  DosError OpenSearchDirectory(std::string_view pattern, LocatedEntry* entry, HostObject* dir, UniqueFd* list,
                               std::string_view* name) const;
  /// Locates path (both steps of path_resolver.h) from the current drive and directories.
  DosError Locate(std::string_view path, LocatedEntry* out) const;
  /// Locates path and follows a symlink at its last name. kFileNotFound
  /// when that is a symlink DOS cannot see or a name no host file can have.
  DosError LocateObject(std::string_view path, LocatedEntry* entry, HostObject* out) const;
  /// Locate for a program's own file: kSymlinkAtName when a symlink stands
  /// at the last name, which is never followed; else the entry itself.
  DosError LocateOwnName(std::string_view path, LocatedEntry* entry, HostObject* out) const;
  /// Open (follow: a symlink at the last name leads to its target inside the
  /// drive) and OpenNoFollow (it is refused).
  DosError OpenPath(std::string_view path, Byte mode, bool follow, Word* handle);
  /// Create, CreateNoFollow and CreateNew: a symlink at the name fails with
  /// link_error; new_only: any entry at the name fails with kFileExists.
  DosError CreateFile(std::string_view path, Word attr, DosError link_error, bool new_only, Word* handle);
  /// Opens obj with flags, never following a symlink at its name. -1 and errno.
  static int OpenObject(const HostObject& obj, int flags);
  /// Makes sure no other program holds obj; *lock keeps it while the
  /// caller changes it. kOk or kSharingViolation.
  DosError CheckHold(const HostObject& obj, UniqueFd* lock);
  OpenFile* Lookup(Word handle);
  int FreeSlot() const;
  /// The failure of a change on a write-protected drive: the critical error
  /// "write-protected" (Report), as a read-only file system gives.
  DosError Protected() { return Report(kWriteProtected); }
  /// What a service returns for error: a critical one raises INT 24h
  /// first, and then the call fails with kFailOnInt24.
  DosError Report(DosError error);
  /// Report of the DOS error of a host call that failed with err.
  DosError Fail(int err, DosError missing) { return Report(DosErrorOf(err, missing)); }
  void MarkArchive(OpenFile& f);
  /// Ends the replacement of handle f: closes it and removes the sibling.
  void DropReplacement(OpenFile& f);
  /// Closes a handle's descriptor and lets go of its writer's hold.
  void CloseSlot(OpenFile& f);

  const BootConfig& config_;
  int current_drive_ = 2;
  /// Current directory of each drive in DOS form without drive and leading "\", host case.
  std::array<std::string, 26> cwd_;
  std::array<OpenFile, kHandleCount> handles_;
  std::unique_ptr<DirIndexCache> index_;
  PathResolver resolver_;
  std::unique_ptr<SearchTable> searches_;
  HostHolds holds_;
  HostReplacer replacer_{holds_};
  /// The exact host time behind a stamp read, of the file (device and
  /// inode) and the host path it was read through, so that setting the stamp
  /// back restores the nanoseconds too, also on a copy written in its place.
  /// The last reads only: a run puts a stamp back soon after reading it,
  /// but with several archivers at once every archive in flight (up to 255)
  /// has read its stamp before the first is put back.
  struct ExactTime {
    dev_t dev = 0;
    ino_t ino = 0;
    std::string host;
    DosStamp stamp;
    timespec mtime{};
  };
  std::array<ExactTime, 256> exact_{};
  std::size_t next_exact_ = 0;
};

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_HOST_FILES_H_
