// DOS attributes of host files: the owner write bit, the inode type and the
// extended attribute user.DOSATTRIB ("0x" and hex digits).
#ifndef ARCSWEEP_MACHINE_DOS_ATTRIB_H_
#define ARCSWEEP_MACHINE_DOS_ATTRIB_H_

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "machine/types.h"

namespace machine {

/// The name of the extended attribute that holds the stored bits.
inline constexpr const char* kDosAttribName = "user.DOSATTRIB";

/// The bits user.DOSATTRIB carries: hidden, system, archive, and read-only
/// for directories (files keep read-only in their mode).
constexpr Word kStoredFileBits = kAttrHidden | kAttrSystem | kAttrArchive;
constexpr Word kStoredDirBits = kStoredFileBits | kAttrReadOnly;

/// The value of a user.DOSATTRIB text ("0x" and 1..8 hex digits, one
/// trailing NUL allowed); nothing for any other content.
std::optional<Word> ParseDosAttrib(std::string_view value);
/// "0x" and the bits in lower-case hex, without NUL.
std::string FormatDosAttrib(Word bits);

/// The stored bits of the file at path (symlinks followed); nothing when the
/// attribute is missing, unreadable, malformed or unsupported.
std::optional<Word> ReadDosAttrib(const std::string& path);
std::optional<Word> ReadDosAttribFd(int fd);
/// Stores bits; 0 or the errno of the failure. A file system without
/// extended attributes is no failure (0).
int WriteDosAttrib(const std::string& path, Word bits);
int WriteDosAttribFd(int fd, Word bits);

/// The bits a file or directory has when nothing is stored: archive for a
/// file, hidden for a name starting with "." (other than "." and "..").
Word DefaultStoredBits(bool is_dir, std::string_view name);

/// True for a file (not a directory) that DOS sees as read-only: its owner write bit is clear.
inline bool ReadOnlyFile(const struct stat& st) { return !S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) == 0; }

/// The DOS attribute word of an entry named name with host status st and
/// stored bits stored.
Word DosAttributes(const struct stat& st, std::string_view name, std::optional<Word> stored);

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_DOS_ATTRIB_H_
