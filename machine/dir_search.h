// Directory searches: one snapshot of the matching names per FindFirst.
#ifndef ARCSWEEP_MACHINE_DIR_SEARCH_H_
#define ARCSWEEP_MACHINE_DIR_SEARCH_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "machine/dos.h"
#include "machine/types.h"

namespace machine {

/// The open searches of a machine. A snapshot holds the visible names of
/// one directory that match the pattern, read in one pass, in one packed
/// buffer, sorted by host name bytes ("." and ".." first). Details of an
/// entry are read only when the walk reaches it.
class SearchTable {
 public:
  /// Most snapshots kept at once; starting another drops the oldest.
  static constexpr std::size_t kMaxOpen = 64;

  /// Snapshots host directory dir (parent: the host directory ".." names;
  /// with_dots: list "." and ".." when they match). Returns the search id,
  /// or 0 when dir cannot be read.
  DWord Start(const std::string& dir, const std::string& parent, bool with_dots, std::string_view pattern,
              Word attr);
  /// Fills rec (attr, stamp, size, name) with the next entry that the search
  /// attribute admits. False at the end, and the snapshot is then freed.
  bool Next(DWord id, SearchRecord* rec);
  /// Frees the snapshot of id (nothing when there is none).
  void Drop(DWord id) { open_.erase(id); }
  std::size_t open_count() const { return open_.size(); }

 private:
  struct Snapshot {
    std::string dir;
    std::string parent;
    Word attr = 0;
    std::string names;                ///< every name followed by a NUL
    std::vector<std::uint32_t> order; ///< offsets into names, in listing order
    std::size_t pos = 0;
  };

  std::map<DWord, Snapshot> open_;
  DWord next_id_ = 1;
};

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_DIR_SEARCH_H_
