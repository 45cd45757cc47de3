// Case-insensitive name lookup in host directories, without a rescan per call.
#ifndef ARCSWEEP_MACHINE_DIR_INDEX_H_
#define ARCSWEEP_MACHINE_DIR_INDEX_H_

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace machine {

/// Per-directory indexes of the visible names that hold a lower-case ASCII
/// letter. A name in upper case is left out: among all the case forms of a
/// name it is the smallest by bytes, so the caller finds it by probing it
/// directly before asking the index. An index is rebuilt when its
/// directory's device, inode, size or modification time (nanoseconds)
/// differs from when it was read. Each index is one packed buffer of names
/// and their offsets, sorted case-insensitively, so a directory of many
/// upper-case names costs nothing to keep.
class DirIndexCache {
 public:
  enum class Lookup { kFound, kMissing, kNoDirectory };

  /// Finds a visible name of host directory dir that holds a lower-case
  /// letter and equals name when ASCII case is ignored (the smallest by
  /// bytes when several do). kNoDirectory when dir does not exist or is no
  /// directory.
  Lookup Find(const std::string& dir, std::string_view name, std::string* host_name);

  /// Number of times a directory was read (for tests).
  int builds() const { return builds_; }

 private:
  struct Index {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    std::string names;                 ///< every indexed name followed by a NUL
    std::vector<std::uint32_t> order;  ///< offsets into names, by lower-case form, then bytes
  };
  static constexpr std::size_t kMaxDirs = 64;

  std::unordered_map<std::string, Index> dirs_;
  int builds_ = 0;
};

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_DIR_INDEX_H_
