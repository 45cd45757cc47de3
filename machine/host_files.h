// Drives, paths, files, directory search, attributes and stamps of the
// machine, played on host directories.
//
// Each mapped drive is a host directory; DOS paths resolve name by name
// under it (exact host name first, then a case-insensitive match), on
// directory handles, following only the symlinks that stay inside the drive
// (host_walk.h). What a program writes, and what it creates in a drive's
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
#include "machine/host_holds.h"
#include "machine/host_walk.h"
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

  Word Create(std::string_view path, Word attr, Word* handle);
  Word Open(std::string_view path, Byte mode, Word* handle);
  Word Close(Word handle);
  Word Read(Word handle, void* buffer, Word count, Word* done);
  Word Write(Word handle, const void* buffer, Word count, Word* done);
  Word Seek(Word handle, Byte origin, std::int32_t offset, DWord* position);
  Word Delete(std::string_view path);
  Word Rename(std::string_view from, std::string_view to);
  Word GetAttributes(std::string_view path, Word* attr);
  Word SetAttributes(std::string_view path, Word attr);
  Word GetStamp(Word handle, DosStamp* stamp);
  Word SetStamp(Word handle, DosStamp stamp);
  Word Commit(Word handle);
  Word ReplaceBegin(std::string_view path, Word* handle);
  Word ReplaceCommit(Word handle);
  Word ReplaceAbandon(Word handle);

  Word FindFirst(std::string_view pattern, Word attr, SearchRecord* rec);
  Word FindNext(SearchRecord* rec);
  Word GetCurrentDir(Byte drive, std::string* path);
  Word ChangeDir(std::string_view path);
  Word MakeDir(std::string_view path);
  Word RemoveDir(std::string_view path);
  Byte GetDefaultDrive();
  Byte SelectDrive(Byte drive);
  Word GetDiskFree(Byte drive, DiskFree* info);
  /// Drives are host folders without sectors: always fails with 0x0C (general failure).
  Word AbsoluteDiskIo(Byte drive, bool write, Word first_sector, Word count, void* buffer);

  /// The host path dos_path resolves to; a missing last name stays as written.
  Word HostPath(std::string_view dos_path, std::string* host_path);
  /// HostPath, with what stat said of the path while resolving it: *exists
  /// tells whether it was found, and *st is what stat gave then.
  Word HostPathStat(std::string_view dos_path, std::string* host_path, struct stat* st, bool* exists);
  /// Host directory of the current directory of the current drive; empty when it is gone.
  std::string HostCurrentDir();

  /// Takes dos_cwd ("X:\\..."), a parent's current directory, as the current
  /// drive and directory when it resolves to the host working directory (the
  /// same inode) and fits 64 characters; false, and nothing changed, otherwise.
  bool TakeDosCwd(std::string_view dos_cwd);

 private:
  /// What blocks writes through a handle that DOS opened for writing.
  enum class WriteBlock : Byte { kNone, kDenied, kWriteProtected };
  /// What a handle that ReplaceBegin opened replaces.
  struct Replacement {
    UniqueFd dir;         ///< the directory of the sibling and of the file it replaces
    std::string sibling;  ///< the sibling's name there
    std::string target;   ///< the replaced file's name there
    struct stat target_st {};
    bool written = false;
    bool unflushed = true;  ///< changed since the last Commit flushed it (a new file is, until one)
  };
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
  Word TakeWriteAccess(OpenFile& f);
  /// A DOS path resolved to host names.
  struct Resolved {
    int drive = 0;
    std::vector<std::string> names;  ///< DOS names from the drive root; host case where found
    /// The last DOS name as an entry of its directory: the symlink itself
    /// when it is one. entry_dir is owned by entry_owned, or by place.dir,
    /// or is the drive root's handle.
    UniqueFd entry_owned;
    int entry_dir = -1;
    std::vector<std::string> entry_chain;
    std::string entry_name;          ///< as written when missing
    bool link = false;               ///< the last name is a symlink that stays inside the drive
    bool hidden = false;             ///< the last name is a symlink DOS cannot see (out of the drive, looping)
    HostPlace place;                 ///< the object, a symlink at the last name followed (see place_dir)
    std::string host;                ///< host path of place
    std::string parent;              ///< host path of place's directory
    std::string dos_parent;          ///< host path of the directory ".." names after the path
    bool exists = false;
    bool valid_name = true;          ///< false: the last name can name no host file
    struct stat st {};

    /// The directory of place: place.dir when a symlink led elsewhere, else entry_dir.
    int place_dir() const { return place.dir.valid() ? place.dir.get() : entry_dir; }
    bool is_root() const { return names.empty(); }
    bool in_root() const { return entry_chain.empty() && !names.empty(); }
    std::string_view leaf() const { return names.empty() ? std::string_view() : names.back(); }
  };
  /// Where an existing name of a DOS path lies on the host, a symlink at
  /// the last name followed to its target inside the drive.
  struct Target {
    UniqueFd dir;      ///< the directory that holds it, open for reading
    std::string name;  ///< its name there
    bool exists = false;
    struct stat st {};
  };
  /// One directory of a walk.
  struct Frame {
    UniqueFd owned;                  ///< the handle, unless it is the drive root's
    int fd = -1;                     ///< O_PATH handle
    std::vector<std::string> chain;  ///< host names from the root, no symlink among them
  };

  /// Resolves path name by name; a missing last name is kept as written.
  Word Resolve(std::string_view path, Resolved* out);
  /// A name found in a directory.
  struct Entry {
    bool found = false;   ///< a name DOS can see is there
    bool hidden = false;  ///< a symlink DOS cannot see is there
    bool link = false;    ///< found, and a symlink inside the drive
    std::string host_name;
    struct stat st {};    ///< the entry's status, its target's for a link
    HostPlace place;      ///< for a link: its target
    UniqueFd dir;         ///< with want_dir, a handle (O_PATH) of a directory found, no symlink
  };
  /// Looks name up in the directory of frame: exact name first, then any
  /// case; a symlink followed as the drive allows. want_dir: the name lies
  /// on the way to another, so a directory found is opened at once.
  Word FindName(const DriveWalker& walker, const Frame& frame, std::string_view name, bool want_dir,
                Entry* out);
  /// Resolves path to the place of its file (see Target).
  Word Locate(std::string_view path, Target* out);
  /// Opens the object of r (not the root) with flags, never following a symlink. -1 and errno.
  static int OpenPlace(const Resolved& r, int flags);
  /// Makes sure no other program holds the object of r; *lock keeps it
  /// while the caller changes it. kOk or kSharingViolation.
  Word CheckHold(const Resolved& r, UniqueFd* lock);
  OpenFile* Lookup(Word handle);
  int FreeSlot() const;
  Word Critical(Byte code);
  Word MapErrno(int err, Word missing);
  void MarkArchive(OpenFile& f);
  /// Ends the replacement of handle f: closes it and removes the sibling.
  void DropReplacement(OpenFile& f);
  /// Removes the leftover siblings of ended programs in dir (those whose
  /// hold can be taken); returns the sibling slots that are free, bit n for slot n.
  std::uint32_t SweepSiblings(int dir);
  /// Closes a handle's descriptor and lets go of its writer's hold.
  void CloseSlot(OpenFile& f);

  const BootConfig& config_;
  int current_drive_ = 2;
  /// Current directory of each drive in DOS form without drive and leading "\", host case.
  std::array<std::string, 26> cwd_;
  std::array<OpenFile, kHandleCount> handles_;
  std::array<std::unique_ptr<DriveWalker>, 26> walkers_;
  std::unique_ptr<DirIndexCache> index_;
  std::unique_ptr<SearchTable> searches_;
  HostHolds holds_;
  /// The exact host time behind a stamp read, of the file (device and
  /// inode) and the host path it was read through, so that setting the stamp
  /// back restores the nanoseconds too, also on a copy written in its place.
  /// The last few reads only: a run puts a stamp back soon after reading it.
  struct ExactTime {
    dev_t dev = 0;
    ino_t ino = 0;
    std::string host;
    DosStamp stamp;
    timespec mtime{};
  };
  std::array<ExactTime, 8> exact_{};
  std::size_t next_exact_ = 0;
};

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_HOST_FILES_H_
