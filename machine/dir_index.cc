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

bool EqualFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

/// FNV-1a over the lower-case form of name.
std::uint32_t FoldedHash(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<unsigned char>(Lower(c))) * 16777619u;
  return h;
}

}  // namespace

void DirIndexCache::FillSlots(Index* index, const std::vector<std::uint32_t>& offsets) {
  // At most half full, so that every probe soon meets a free slot.
  std::size_t size = 16;
  while (size < 2 * offsets.size()) size *= 2;
  index->slots.assign(size, 0);
  const std::size_t mask = size - 1;
  const char* base = index->names.data();
  for (std::uint32_t offset : offsets) {
    std::string_view name(base + offset);
    std::size_t i = FoldedHash(name) & mask;
    while (index->slots[i] != 0 && !EqualFolded(base + index->slots[i] - 1, name)) i = (i + 1) & mask;
    if (index->slots[i] == 0 || name < std::string_view(base + index->slots[i] - 1)) index->slots[i] = offset + 1;
  }
}

void DirIndexCache::Pass::Offer(std::string_view name) {
  if (name == "." || name == ".." || !HoldsLowerCase(name) || !IsVisibleName(name)) return;
  offsets_.push_back(static_cast<std::uint32_t>(index_.names.size()));
  index_.names.append(name);
  index_.names.push_back('\0');
}

DirIndexCache::Pass DirIndexCache::BeginPass(const std::string& dir, const struct stat& st) {
  dirs_.erase(dir);
  Pass pass;
  pass.index_ = Index{st.st_dev, st.st_ino, st.st_size, st.st_mtim, {}, {}};
  return pass;
}

void DirIndexCache::EndPass(const std::string& dir, Pass pass) {
  pass.index_.names.shrink_to_fit();
  FillSlots(&pass.index_, pass.offsets_);
  if (dirs_.size() >= kMaxDirs && dirs_.find(dir) == dirs_.end()) dirs_.clear();
  dirs_[dir] = std::move(pass.index_);
}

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
  const Index* index = fresh ? &it->second : nullptr;
  if (index == nullptr) {
    ++builds_;
    Pass pass = BeginPass(dir, st);
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) pass.Offer(e->d_name);
      closedir(d);
    }
    EndPass(dir, std::move(pass));
    index = &dirs_.at(dir);
  }
  const std::size_t mask = index->slots.size() - 1;
  for (std::size_t i = FoldedHash(name) & mask; index->slots[i] != 0; i = (i + 1) & mask) {
    const char* candidate = index->names.data() + index->slots[i] - 1;
    if (EqualFolded(candidate, name)) {
      *host_name = candidate;
      return Lookup::kFound;
    }
  }
  return Lookup::kMissing;
}

}  // namespace machine
