/*
 * Converts between the extended attribute's text and DOS attribute bits, and merges those bits
 * with inode type and mode. Path and descriptor readers share one parser, the writers one
 * formatter. An empty result from a reader, handed to DosAttributes, selects the defaults.
 */
#include "machine/dos_attrib.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>

namespace machine {
namespace {

constexpr const char* kXattrName = kDosAttribName;

std::optional<Word> FromBuffer(const char* buf, ssize_t len) {
  if (len < 0) return std::nullopt;
  return ParseDosAttrib(std::string_view(buf, static_cast<std::size_t>(len)));
}

// Call this straight after the system call, because it reads errno.
int Result(int rc) {
  if (rc == 0) return 0;
  int err = errno;
  return err == ENOTSUP ? 0 : err;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<Word> ParseDosAttrib(std::string_view value) {
  // Only one NUL goes; a second one fails the digit check below.
  if (!value.empty() && value.back() == '\0') value.remove_suffix(1);
  if (value.size() < 3 || value.size() > 10 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) {
    return std::nullopt;
  }
  DWord bits = 0;
  for (char c : value.substr(2)) {
    int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    // At most eight digits get here and the low 16 bits survive: "0x12345678" gives 0x5678.
    bits = (bits << 4) | static_cast<DWord>(d);
  }
  return static_cast<Word>(bits & 0xFFFF);
}

std::string FormatDosAttrib(Word bits) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(bits));
  return buf;
}

std::optional<Word> ReadDosAttrib(const std::string& path) {
  // A value longer than this buffer makes the call fail with ERANGE, so it reads as nothing
  // stored.
  char buf[32];
  return FromBuffer(buf, getxattr(path.c_str(), kXattrName, buf, sizeof buf));
}

std::optional<Word> ReadDosAttribFd(int fd) {
  char buf[32];
  return FromBuffer(buf, fgetxattr(fd, kXattrName, buf, sizeof buf));
}

int WriteDosAttrib(const std::string& path, Word bits) {
  std::string v = FormatDosAttrib(bits);
  return Result(setxattr(path.c_str(), kXattrName, v.data(), v.size(), 0));
}

int WriteDosAttribFd(int fd, Word bits) {
  std::string v = FormatDosAttrib(bits);
  return Result(fsetxattr(fd, kXattrName, v.data(), v.size(), 0));
}

Word DefaultStoredBits(bool is_dir, std::string_view name) {
  Word bits = is_dir ? 0 : kAttrArchive;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") bits |= kAttrHidden;
  return bits;
}

Word DosAttributes(const struct stat& st, std::string_view name, std::optional<Word> stored) {
  const bool is_dir = S_ISDIR(st.st_mode);
  // Stored bits replace the defaults entirely: a stored 0 leaves ".profile" unhidden. The mask
  // drops a stored read-only bit for files, whose mode decides below.
  Word attr = stored ? static_cast<Word>(*stored & (is_dir ? kStoredDirBits : kStoredFileBits))
                     : DefaultStoredBits(is_dir, name);
  if (is_dir) {
    attr |= kAttrDirectory;
  } else if ((st.st_mode & S_IWUSR) == 0) {
    attr |= kAttrReadOnly;
  }
  return attr;
}

}  // namespace machine
