// Case-insensitive name lookup in host directories, without a rescan per call.
#ifndef ARCSWEEP_MACHINE_DIR_INDEX_H_
#define ARCSWEEP_MACHINE_DIR_INDEX_H_

#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>

namespace machine {

/// Per-directory indexes of the visible names, keyed by their lower-case
/// form. An index is rebuilt when its directory's device, inode, size or
/// modification time (nanoseconds) differs from when it was read.
class DirIndexCache {
 public:
  enum class Lookup { kFound, kMissing, kNoDirectory };

  /// Finds a visible name of host directory dir equal to name when ASCII
  /// case is ignored (the smallest by bytes when several are). kNoDirectory
  /// when dir does not exist or is no directory.
  Lookup Find(const std::string& dir, std::string_view name, std::string* host_name);

  /// Number of times a directory was read (for tests).
  int builds() const { return builds_; }

 private:
  struct Index {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    std::unordered_map<std::string, std::string> names;  ///< lower-case form -> host name
  };
  static constexpr std::size_t kMaxDirs = 64;

  std::unordered_map<std::string, Index> dirs_;
  int builds_ = 0;
};

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_DIR_INDEX_H_
