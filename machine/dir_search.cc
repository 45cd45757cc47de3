#include "machine/dir_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "machine/dos_attrib.h"
#include "machine/dos_names.h"
#include "machine/dos_stamp.h"

namespace machine {
void SearchTable::NameStore::Add(std::string_view name) {
  if (blocks_.empty() || blocks_.back().size() + name.size() + 1 > kBlockSize) {
    blocks_.emplace_back();
    // The first block grows with the names; later ones are full-sized at once.
    if (blocks_.size() > 1) blocks_.back().reserve(kBlockSize);
  }
  blocks_.back().append(name);
  blocks_.back().push_back('\0');
  ++count_;
}

std::vector<std::uint32_t> SearchTable::NameStore::References() const {
  std::vector<std::uint32_t> refs;
  refs.reserve(count_);
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    for (std::size_t at = 0; at < blocks_[b].size(); at += std::strlen(blocks_[b].data() + at) + 1) {
      refs.push_back(static_cast<std::uint32_t>(b * kBlockSize + at));
    }
  }
  return refs;
}

DWord SearchTable::Start(const std::string& dir, const std::string& parent, bool with_dots,
                         std::string_view pattern, Word attr, DirIndexCache::Pass* pass) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return 0;
  Snapshot snap;
  snap.dir = dir;
  snap.parent = parent;
  snap.attr = attr;
  const bool want_dirs = (attr & kAttrDirectory) != 0;
  std::size_t dots = 0;
  if (with_dots && want_dirs) {
    for (std::string_view dot : {".", ".."}) {
      if (MatchesPattern(dot, pattern)) {
        snap.names.Add(dot);
        ++dots;
      }
    }
  }
  while (dirent* e = readdir(d)) {
    std::string_view n(e->d_name);
    if (pass != nullptr) pass->Offer(n);
    if (n == "." || n == ".." || !IsVisibleName(n)) continue;
    if (!want_dirs && e->d_type == DT_DIR) continue;
    if (!MatchesPattern(n, pattern)) continue;
    snap.names.Add(n);
  }
  closedir(d);
  snap.order = snap.names.References();
  const NameStore& names = snap.names;
  std::sort(snap.order.begin() + static_cast<std::ptrdiff_t>(dots), snap.order.end(),
            [&names](std::uint32_t a, std::uint32_t b) { return std::strcmp(names.At(a), names.At(b)) < 0; });

  while (open_.size() >= kMaxOpen) open_.erase(open_.begin());
  DWord id = next_id_++;
  if (next_id_ == 0) next_id_ = 1;
  open_.emplace(id, std::move(snap));
  return id;
}

bool SearchTable::Next(DWord id, SearchRecord* rec) {
  auto it = open_.find(id);
  if (it == open_.end()) return false;
  Snapshot& s = it->second;
  while (s.pos < s.order.size()) {
    const char* name = s.names.At(s.order[s.pos++]);
    std::string path;
    if (std::strcmp(name, ".") == 0) {
      path = s.dir;
    } else if (std::strcmp(name, "..") == 0) {
      path = s.parent;
    } else {
      path = s.dir;
      if (s.dir != "/") path += '/';
      path += name;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;  // gone since the snapshot
    Word attr = DosAttributes(st, name, ReadDosAttrib(path));
    if ((attr & (kAttrHidden | kAttrSystem | kAttrDirectory) & ~s.attr) != 0) continue;
    rec->attr = static_cast<Byte>(attr);
    rec->stamp = StampFromTime(st.st_mtime);
    rec->size = S_ISDIR(st.st_mode) ? 0
                : st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu
                                          : static_cast<DWord>(st.st_size);
    rec->name = name;
    return true;
  }
  open_.erase(it);
  return false;
}

}  // namespace machine
