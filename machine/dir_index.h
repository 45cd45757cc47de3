// Case-insensitive name lookup in host directories, without a rescan per call.
#ifndef ARCSWEEP_MACHINE_DIR_INDEX_H_
#define ARCSWEEP_MACHINE_DIR_INDEX_H_

#include <sys/stat.h>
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
/// and an open-addressing table of their offsets by case-folded hash, so it
/// is built in one pass without sorting, and a directory of upper-case names
/// costs nothing to keep.
class DirIndexCache {
 private:
  struct Index {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    std::string names;                 ///< every indexed name followed by a NUL
    std::vector<std::uint32_t> slots;  ///< offset + 1 into names, 0 when free; a power of two long
  };

 public:
  enum class Lookup { kFound, kMissing, kNoDirectory };

  /// The names of one pass over a directory that a caller reads anyway (a
  /// directory search), collected so that the index need not read it again.
  class Pass {
   public:
    /// Takes the name of one entry the pass read (any entry, "." included).
    void Offer(std::string_view name);

   private:
    friend class DirIndexCache;
    Index index_;
    std::vector<std::uint32_t> offsets_;
  };

  /// Finds a visible name of host directory dir that holds a lower-case
  /// letter and equals name when ASCII case is ignored (the smallest by
  /// bytes when several do). kNoDirectory when dir does not exist or is no
  /// directory.
  Lookup Find(const std::string& dir, std::string_view name, std::string* host_name);

  /// Starts a pass over directory dir as stat saw it (st) before its first
  /// entry is read; the index dir had is dropped now.
  Pass BeginPass(const std::string& dir, const struct stat& st);
  /// Keeps what pass collected, once it has read every entry, as the index of dir.
  void EndPass(const std::string& dir, Pass pass);

  /// Number of times a directory was read for an index (for tests).
  int builds() const { return builds_; }

 private:
  static constexpr std::size_t kMaxDirs = 64;

  /// Fills index->slots with the names at offsets (into index->names),
  /// keeping the smallest by bytes of names whose folded forms are equal.
  static void FillSlots(Index* index, const std::vector<std::uint32_t>& offsets);

  std::unordered_map<std::string, Index> dirs_;
  int builds_ = 0;
};

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_DIR_INDEX_H_
