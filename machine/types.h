// Value types shared by the DOS machine and everything built on it.
#ifndef ARCSWEEP_MACHINE_TYPES_H_
#define ARCSWEEP_MACHINE_TYPES_H_

#include <cstdint>
#include <optional>

namespace machine {

using Byte = std::uint8_t;
using Word = std::uint16_t;
using DWord = std::uint32_t;

/// The largest file position and length DOS holds: 4 GiB - 1.
inline constexpr DWord kMaxPosition = 0xFFFF'FFFFu;

/// A real-mode far address, stored offset word first as in the vector table.
struct FarPtr {
  Word offset = 0;
  Word segment = 0;
  constexpr DWord Linear() const { return DWord{segment} * 16u + offset; }
  friend constexpr bool operator==(FarPtr, FarPtr) = default;
};

/// The register set handed to DOS, BIOS and interrupt handlers.
struct Regs {
  Word ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0;
  Word ds = 0, es = 0;
  Word flags = 0;

  static constexpr Word kCarry = 0x0001;
  static constexpr Word kZero = 0x0040;

  Byte al() const { return static_cast<Byte>(ax & 0xFF); }
  Byte ah() const { return static_cast<Byte>(ax >> 8); }
  Byte bl() const { return static_cast<Byte>(bx & 0xFF); }
  Byte bh() const { return static_cast<Byte>(bx >> 8); }
  Byte cl() const { return static_cast<Byte>(cx & 0xFF); }
  Byte ch() const { return static_cast<Byte>(cx >> 8); }
  Byte dl() const { return static_cast<Byte>(dx & 0xFF); }
  Byte dh() const { return static_cast<Byte>(dx >> 8); }
  void set_al(Byte v) { ax = static_cast<Word>((ax & 0xFF00) | v); }
  void set_ah(Byte v) { ax = static_cast<Word>((ax & 0x00FF) | (Word{v} << 8)); }
  void set_bl(Byte v) { bx = static_cast<Word>((bx & 0xFF00) | v); }
  void set_bh(Byte v) { bx = static_cast<Word>((bx & 0x00FF) | (Word{v} << 8)); }
  void set_cl(Byte v) { cx = static_cast<Word>((cx & 0xFF00) | v); }
  void set_ch(Byte v) { cx = static_cast<Word>((cx & 0x00FF) | (Word{v} << 8)); }
  void set_dl(Byte v) { dx = static_cast<Word>((dx & 0xFF00) | v); }
  void set_dh(Byte v) { dx = static_cast<Word>((dx & 0x00FF) | (Word{v} << 8)); }
  bool carry() const { return (flags & kCarry) != 0; }
  void set_carry(bool on) { flags = on ? (flags | kCarry) : (flags & ~kCarry); }
  bool zero() const { return (flags & kZero) != 0; }
  void set_zero(bool on) { flags = on ? (flags | kZero) : (flags & ~kZero); }
};

/// DOS error codes as the services return them (0 is success).
enum DosError : Word {
  kOk = 0,
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kArenaTrashed = 7,
  kNotEnoughMemory = 8,
  kInvalidBlock = 9,
  kBadEnvironment = 10,
  kBadFormat = 11,
  kInvalidAccessCode = 12,
  kInvalidDrive = 15,
  kRemoveCurrentDir = 16,
  kNotSameDevice = 17,
  kNoMoreFiles = 18,
  /// The extended codes of the critical errors "write-protected" (0) and
  /// "general failure" (0Ch): what the host reports for a read-only file
  /// system and an I/O error. A service that meets one raises INT 24h and
  /// returns kFailOnInt24; neither is ever returned as it is.
  kWriteProtected = 19,
  kIoFailure = 31,
  kSharingViolation = 32,
  /// No room is left for what the call makes: blocks or inodes of the disk,
  /// or the user's quota. A write that meets it still succeeds with a short
  /// count, as on DOS; creating, linking and renaming fail with it.
  kDiskFull = 39,
  /// 5Bh found an entry (a file, a directory or a symlink) at the name it
  /// was to create: nothing was opened.
  kFileExists = 80,
  /// A file longer than 4 GiB - 1 bytes, or a position past that: DOS
  /// positions are unsigned double words (the number later DOS-like systems use).
  kFileTooLarge = 223,
  /// A symlink stands at the last name of a path opened or created by a
  /// service that never follows one there (OpenNoFollow, CreateNoFollow).
  /// DOS knows no links, so no DOS code says it: a number of this machine's own.
  kSymlinkAtName = 224,
  kFailOnInt24 = 83,
};

/// Critical error codes as INT 24h receives them (low byte of DI).
enum CriticalError : Byte {
  kWriteProtect = 0x00,
  kDriveNotReady = 0x02,
  kGeneralFailure = 0x0C,
};

/// What an absolute sector access (INT 25h/26h) reports: nothing on success,
/// else the critical error the drive met. Those calls hand the error back in
/// AX instead of raising INT 24h, so it is no DosError.
using DiskIoError = std::optional<CriticalError>;

/// DOS file attribute bits.
enum Attr : Word {
  kAttrNormal = 0x00,
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

/// Packed DOS date and time of a file.
struct DosStamp {
  Word time = 0;  ///< hours<<11 | minutes<<5 | seconds/2
  Word date = 0;  ///< (year-1980)<<9 | month<<5 | day
  constexpr DWord Packed() const { return (DWord{date} << 16) | time; }
  static constexpr DosStamp FromPacked(DWord v) {
    return DosStamp{static_cast<Word>(v & 0xFFFF), static_cast<Word>(v >> 16)};
  }
  friend constexpr bool operator==(DosStamp, DosStamp) = default;
};

/// What the host tells of a file beyond DOS: which file it is (device and
/// inode) and how it stands (length, link count, modification and change
/// times in nanoseconds). Another file put under the name shows in the
/// device or inode, a write in place in the modification time, and a time,
/// mode or link put back or added in the change time.
struct HostIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t length = 0;
  std::uint64_t links = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool regular = false;  ///< a regular file, not a directory or device

  constexpr bool SameFile(const HostIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
  friend constexpr bool operator==(const HostIdentity&, const HostIdentity&) = default;
};

/// True when now is the file that then describes, untouched since: the one
/// comparison behind every "changed since" check of the suite.
constexpr bool Unchanged(const HostIdentity& now, const HostIdentity& then) {
  return now.SameFile(then) && now.length == then.length && now.links == then.links &&
         now.modified_ns == then.modified_ns && now.changed_ns == then.changed_ns;
}

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_TYPES_H_
