#include "machine/dir_index.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "machine/dos_names.h"

namespace machine {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool HoldsLowerCase(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

/// Compares a and b with ASCII case ignored, as unsigned bytes.
int CompareFolded(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(Lower(a[i]));
    const auto y = static_cast<unsigned char>(Lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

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
    index = Index{st.st_dev, st.st_ino, st.st_size, st.st_mtim, {}, {}};
    ++builds_;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string_view n(e->d_name);
        if (n == "." || n == ".." || !HoldsLowerCase(n) || !IsVisibleName(n)) continue;
        index.order.push_back(static_cast<std::uint32_t>(index.names.size()));
        index.names.append(n);
        index.names.push_back('\0');
      }
      closedir(d);
    }
    const char* base = index.names.data();
    std::sort(index.order.begin(), index.order.end(), [base](std::uint32_t a, std::uint32_t b) {
      const int folded = CompareFolded(base + a, base + b);
      return folded != 0 ? folded < 0 : std::strcmp(base + a, base + b) < 0;
    });
    index.names.shrink_to_fit();
    index.order.shrink_to_fit();
    it = dirs_.find(dir);
  }
  const Index& index = it->second;
  const char* base = index.names.data();
  auto hit = std::lower_bound(index.order.begin(), index.order.end(), name,
                              [base](std::uint32_t a, std::string_view n) { return CompareFolded(base + a, n) < 0; });
  if (hit == index.order.end() || CompareFolded(base + *hit, name) != 0) return Lookup::kMissing;
  *host_name = base + *hit;
  return Lookup::kFound;
}

}  // namespace machine
