#include "machine/dir_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "machine/dos_attrib.h"
#include "machine/dos_names.h"
#include "machine/dos_stamp.h"

namespace machine {
namespace {

void Append(std::string* names, std::vector<std::uint32_t>* order, std::string_view name) {
  order->push_back(static_cast<std::uint32_t>(names->size()));
  names->append(name);
  names->push_back('\0');
}

}  // namespace

DWord SearchTable::Start(const std::string& dir, const std::string& parent, bool with_dots,
                         std::string_view pattern, Word attr) {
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
        Append(&snap.names, &snap.order, dot);
        ++dots;
      }
    }
  }
  while (dirent* e = readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == ".." || !IsVisibleName(n)) continue;
    if (!want_dirs && e->d_type == DT_DIR) continue;
    if (!MatchesPattern(n, pattern)) continue;
    Append(&snap.names, &snap.order, n);
  }
  closedir(d);
  const char* base = snap.names.data();
  std::sort(snap.order.begin() + static_cast<std::ptrdiff_t>(dots), snap.order.end(),
            [base](std::uint32_t a, std::uint32_t b) { return std::strcmp(base + a, base + b) < 0; });
  snap.names.shrink_to_fit();
  snap.order.shrink_to_fit();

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
    const char* name = s.names.data() + s.order[s.pos++];
    std::string path;
    if (std::strcmp(name, ".") == 0) {
      path = s.dir;
    } else if (std::strcmp(name, "..") == 0) {
      path = s.parent;
    } else {
      path = s.dir == "/" ? "/" + std::string(name) : s.dir + "/" + name;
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
