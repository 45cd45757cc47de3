#include "machine/dir_index.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "machine/dos_names.h"

namespace machine {

DirIndexCache::Lookup DirIndexCache::Find(const std::string& dir, std::string_view name,
                                          std::string* host_name) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) {
    return (errno == ENOENT || errno == ENOTDIR) ? Lookup::kNoDirectory : Lookup::kMissing;
  }
  if (!S_ISDIR(st.st_mode)) return Lookup::kNoDirectory;

  auto it = dirs_.find(dir);
  const bool fresh = it != dirs_.end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino &&
                     it->second.size == st.st_size && it->second.mtime.tv_sec == st.st_mtim.tv_sec &&
                     it->second.mtime.tv_nsec == st.st_mtim.tv_nsec;
  if (!fresh) {
    if (it == dirs_.end() && dirs_.size() >= kMaxDirs) dirs_.clear();
    Index& index = dirs_[dir];
    index = Index{st.st_dev, st.st_ino, st.st_size, st.st_mtim, {}};
    ++builds_;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string_view n(e->d_name);
        if (n == "." || n == ".." || !IsVisibleName(n)) continue;
        auto [slot, added] = index.names.try_emplace(LowerAscii(n), n);
        if (!added && n < slot->second) slot->second = std::string(n);
      }
      closedir(d);
    }
    it = dirs_.find(dir);
  }
  auto hit = it->second.names.find(LowerAscii(name));
  if (hit == it->second.names.end()) return Lookup::kMissing;
  *host_name = hit->second;
  return Lookup::kFound;
}

}  // namespace machine
