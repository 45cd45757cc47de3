// `..` is taken on the DOS path: it goes back to the directory the path
// came through, whatever symlink led there.
#include "machine/path_resolver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "machine/dir_index.h"
#include "machine/dos_names.h"

namespace machine {
namespace {

int DriveIndex(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

/// Adds the names of dir, split at "\", to names. False for a "\" that
/// ends a name list with nothing after it.
bool AddDosNames(std::string_view dir, std::vector<std::string_view>* names) {
  while (!dir.empty()) {
    std::size_t bs = dir.find('\\');
    names->push_back(dir.substr(0, bs));
    if (bs == std::string_view::npos) break;
    dir.remove_prefix(bs + 1);
    if (dir.empty()) return false;
  }
  return true;
}

}  // namespace

DosError MakeDosPath(std::string_view path, int current_drive, const std::array<std::string, 26>& cwd,
                     DosPath* out) {
  if (path.empty()) return kPathNotFound;
  out->drive = current_drive;
  out->names.clear();
  if (path.size() >= 2 && path[1] == ':') {
    out->drive = DriveIndex(path[0]);
    if (out->drive < 0) return kPathNotFound;
    path.remove_prefix(2);
  }
  // The current directory is walked again each time, as the path's first names.
  if (!path.empty() && path[0] == '\\') {
    path.remove_prefix(1);
  } else {
    AddDosNames(cwd[out->drive], &out->names);
  }
  if (!AddDosNames(path, &out->names)) return kPathNotFound;  // a trailing "\" after a name
  for (std::string_view name : out->names) {
    if (name.empty()) return kPathNotFound;
  }
  out->directory = out->names.empty() || out->names.back() == "." || out->names.back() == "..";
  std::erase(out->names, std::string_view("."));
  return kOk;
}

PathResolver::PathResolver(const BootConfig& config, DirIndexCache& index) : index_(index) {
  for (int d = 0; d < 26; ++d) {
    if (!config.drive_roots[d].empty()) walkers_[d] = std::make_unique<DriveWalker>(config.drive_roots[d]);
  }
}

PathResolver::~PathResolver() = default;

const DriveWalker* PathResolver::walker(int drive) const {
  if (drive < 0 || drive >= 26 || !walkers_[drive] || !walkers_[drive]->valid()) return nullptr;
  return walkers_[drive].get();
}

DosError PathResolver::FindName(const DriveWalker& walker, const Frame& frame, std::string_view name, bool want_dir,
                                Entry* out) const {
  *out = Entry{};
  auto probe = [&](const std::string& candidate) {
    if (want_dir) {
      // A directory on the way is opened at once; anything else is looked at below.
      out->dir.reset(openat(frame.fd, candidate.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (out->dir.valid()) {
        out->host_name = candidate;
        out->found = true;
        out->st.st_mode = S_IFDIR;
        return true;
      }
      if (errno == ENOENT) return false;
    }
    if (fstatat(frame.fd, candidate.c_str(), &out->st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    out->host_name = candidate;
    out->found = true;
    return true;
  };
  const std::string exact(name);
  if (probe(exact)) return kOk;
  if (errno == ENOTDIR) return kPathNotFound;
  if (errno != ENOENT) return kOk;
  // The upper-case form is the smallest by bytes of all the case forms of a
  // name, so when it exists it is the match; the index holds the others.
  if (std::string upper = UpperAscii(name); upper != name && probe(upper)) return kOk;
  std::string other;
  switch (index_.Find(walker.HostPathOf(frame.chain), name, &other)) {
    case DirIndexCache::Lookup::kNoDirectory:
      return kPathNotFound;
    case DirIndexCache::Lookup::kMissing:
      return kOk;
    case DirIndexCache::Lookup::kFound:
      break;
  }
  if (other != name) probe(other);
  return kOk;
}

bool PathResolver::Enter(const DriveWalker& walker, const Frame& frame, Entry& e, Frame* next) const {
  if (!e.found) return false;
  if (S_ISLNK(e.st.st_mode)) {
    HostPlace place;
    if (!walker.Follow(frame.fd, frame.chain, e.host_name, &place) || !place.exists || !S_ISDIR(place.st.st_mode)) {
      return false;
    }
    next->chain = std::move(place.chain);
    if (!place.name.empty()) next->chain.push_back(place.name);
    next->owned = walker.OpenChain(next->chain);
  } else {
    if (!S_ISDIR(e.st.st_mode)) return false;
    next->chain = frame.chain;
    next->chain.push_back(e.host_name);
    next->owned = std::move(e.dir);
  }
  next->fd = next->owned.get();
  return next->owned.valid();  // invalid: swapped or removed since the check
}

DosError PathResolver::Locate(const DosPath& path, LocatedEntry* out) const {
  LocatedEntry r;
  r.drive = path.drive;
  const DriveWalker* walker = this->walker(path.drive);
  if (walker == nullptr) return kPathNotFound;

  std::vector<Frame> frames;
  frames.push_back(Frame{UniqueFd(), walker->root_fd(), {}});
  std::size_t i = 0;
  // The directories on the way to a last name are most often there as they
  // are written, none a symlink: then one host call opens them all, and the
  // walk goes on from there. Anything else is walked one name at a time.
  const std::size_t on_the_way = path.directory || path.names.empty() ? 0 : path.names.size() - 1;
  bool plain = on_the_way >= 2;
  for (std::size_t n = 0; plain && n < on_the_way; ++n) {
    plain = path.names[n] != ".." && IsVisibleName(path.names[n]);
  }
  for (std::size_t n = on_the_way; plain && n < path.names.size(); ++n) plain = path.names[n] != "..";
  if (plain) {
    if (UniqueFd dir = walker->OpenExactChain(path.names, on_the_way); dir.valid()) {
      Frame next;
      next.chain.assign(path.names.begin(), path.names.begin() + static_cast<std::ptrdiff_t>(on_the_way));
      next.owned = std::move(dir);
      next.fd = next.owned.get();
      r.names = next.chain;
      frames.push_back(std::move(next));
      i = on_the_way;
    }
  }
  for (; i < path.names.size(); ++i) {
    std::string_view name = path.names[i];
    const bool last = i + 1 == path.names.size() && !path.directory;
    if (name == "..") {
      if (frames.size() > 1) {
        frames.pop_back();
        r.names.pop_back();
      }
      continue;
    }
    Frame& frame = frames.back();
    r.name = std::string(name);
    if (!IsVisibleName(name)) {
      if (!last) return kPathNotFound;
      r.valid_name = false;
    } else {
      Entry e;
      if (DosError err = FindName(*walker, frame, name, !last, &e)) return err;
      if (!last) {
        Frame next;
        if (!Enter(*walker, frame, e, &next)) return kPathNotFound;
        r.names.push_back(std::move(e.host_name));
        frames.push_back(std::move(next));
        continue;
      }
      r.exists = e.found;
      r.st = e.st;
      if (e.found) r.name = std::move(e.host_name);
    }
    r.dir = frame.fd;
    r.dir_owned = std::move(frame.owned);
    r.chain = frame.chain;
    r.names.push_back(r.name);
    r.dos_parent = walker->HostPathOf(frame.chain);
    *out = std::move(r);
    return kOk;
  }
  return LocateDirectory(*walker, frames, &r, out);
}

DosError PathResolver::LocateDirectory(const DriveWalker& walker, std::vector<Frame>& frames, LocatedEntry* r,
                                       LocatedEntry* out) const {
  Frame& here = frames.back();
  if (fstat(here.fd, &r->st) != 0 || !S_ISDIR(r->st.st_mode)) return kPathNotFound;
  r->exists = true;
  r->chain.clear();
  r->name.clear();
  if (here.chain.empty()) {
    r->dir = walker.root_fd();
  } else {
    r->chain.assign(here.chain.begin(), here.chain.end() - 1);
    r->name = here.chain.back();
    // The frame below is the real parent unless a symlink led here.
    Frame* below = frames.size() > 1 ? &frames[frames.size() - 2] : nullptr;
    if (below != nullptr && below->chain == r->chain) {
      r->dir = below->fd;
      r->dir_owned = std::move(below->owned);
    } else {
      r->dir_owned = walker.OpenChain(r->chain);
      if (!r->dir_owned.valid()) return kPathNotFound;
      r->dir = r->dir_owned.get();
    }
  }
  const Frame& up = frames.size() > 1 ? frames[frames.size() - 2] : here;
  r->dos_parent = walker.HostPathOf(up.chain);
  *out = std::move(*r);
  return kOk;
}

bool PathResolver::Follow(const LocatedEntry& e, HostObject* out) const {
  const DriveWalker* walker = this->walker(e.drive);
  *out = HostObject{};
  if (!e.is_link()) {
    out->place.chain = e.chain;
    out->place.name = e.name;
    out->place.exists = out->exists = e.exists;
    out->place.st = out->st = e.st;
    out->dir = e.dir;
  } else {
    if (walker == nullptr || !walker->Follow(e.dir, e.chain, e.name, &out->place)) return false;
    out->exists = out->place.exists;
    out->st = out->place.st;
    out->dir = out->place.dir.valid() ? out->place.dir.get() : e.dir;
  }
  if (walker != nullptr) out->host = walker->HostPathOf(out->place.chain, out->place.name);
  return true;
}

}  // namespace machine
