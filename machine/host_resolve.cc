// Resolving DOS paths to host objects, one name at a time on directory
// handles. `..` is taken on the DOS path: it goes back to the directory the
// path came through, whatever symlink led there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "machine/dir_index.h"
#include "machine/dos_names.h"
#include "machine/host_files.h"

namespace machine {
namespace {

int DriveIndex(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

// The views point into dir, so its storage must outlive them. An empty dir gives no names and a
// single trailing "\" adds none, but a doubled one gives an empty name, which Resolve rejects.
std::vector<std::string_view> SplitDosNames(std::string_view dir) {
  std::vector<std::string_view> names;
  while (!dir.empty()) {
    std::size_t bs = dir.find('\\');
    names.push_back(dir.substr(0, bs));
    if (bs == std::string_view::npos) break;
    dir.remove_prefix(bs + 1);
  }
  return names;
}

}  // namespace

// Tries the name as given, then in upper case, then the spelling the index finds. A plain miss
// still returns kOk, so the caller has to test found, hidden and link; errors are kept for a
// searched directory that is itself unusable.
DosError HostFiles::FindName(const DriveWalker& walker, const Frame& frame, std::string_view name, bool want_dir,
                         Entry* out) {
  *out = Entry{};
  // True means the candidate settled the search, even as a hidden link. False leaves errno from
  // the failed call for the tests below.
  auto probe = [&](const std::string& candidate) {
    if (want_dir) {
      // A directory on the way is opened at once; anything else is looked at below.
      out->dir.reset(openat(frame.fd, candidate.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (out->dir.valid()) {
        out->host_name = candidate;
        out->found = true;
        // Only the type is filled in, which is all Resolve tests on a name that is not the last.
        out->st.st_mode = S_IFDIR;
        return true;
      }
      // Other errors go on to the stat: O_NOFOLLOW refuses a symlink here, and it still has to be
      // followed below.
      if (errno == ENOENT) return false;
    }
    struct stat st;
    if (fstatat(frame.fd, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    out->host_name = candidate;
    if (!S_ISLNK(st.st_mode)) {
      out->found = true;
      out->st = st;
      return true;
    }
    HostPlace place;
    // A link that cannot be followed still ends the search, so no other case form is taken in its
    // place.
    if (!walker.Follow(frame.fd, frame.chain, candidate, &place)) {
      out->hidden = true;
      return true;
    }
    out->link = true;
    out->found = place.exists;
    out->st = place.st;
    out->place = std::move(place);
    return true;
  };
  const std::string exact(name);
  if (probe(exact)) return kOk;
  if (errno == ENOTDIR) return kPathNotFound;
  // Any other failure, such as a permission error, ends the search with nothing found.
  if (errno != ENOENT) return kOk;
  // The upper-case form is the smallest by bytes of all the case forms of a
  // name, so when it exists it is the match; the index holds the others.
  if (std::string upper = UpperAscii(name); upper != name && probe(upper)) return kOk;
  std::string other;
  switch (index_->Find(walker.HostPathOf(frame.chain), name, &other)) {
    case DirIndexCache::Lookup::kNoDirectory:
      return kPathNotFound;
    case DirIndexCache::Lookup::kMissing:
      return kOk;
    case DirIndexCache::Lookup::kFound:
      break;
  }
  // The index searched by host path, not on the open handle, so its answer is probed again on
  // frame.fd. If the file has gone meanwhile, the entry stays not found.
  if (other != name) probe(other);
  return kOk;
}

// Keeps a stack of frames, one per directory entered, with the drive's root at the bottom. For a
// final name, the entry fields describe it in the directory the path came through, and place says
// where it lives once links are followed. A missing last name is kOk with exists false; a missing
// one on the way is an error.
DosError HostFiles::Resolve(std::string_view path, Resolved* out) {
  Resolved r;
  if (path.empty()) return kPathNotFound;
  r.drive = current_drive_;
  if (path.size() >= 2 && path[1] == ':') {
    r.drive = DriveIndex(path[0]);
    if (r.drive < 0) return kPathNotFound;
    path.remove_prefix(2);
  }
  if (!walkers_[r.drive] || !walkers_[r.drive]->valid()) return kPathNotFound;
  const DriveWalker& walker = *walkers_[r.drive];

  // The current directory is walked again each time, as the path's first names.
  std::vector<std::string_view> parts;
  if (!path.empty() && path[0] == '\\') {
    path.remove_prefix(1);
  } else {
    // With GAMES as the current directory, C:DATA walks GAMES then DATA, and C: alone ends in
    // GAMES itself.
    parts = SplitDosNames(cwd_[r.drive]);
  }
  for (std::string_view rest = path; !rest.empty();) {
    std::size_t bs = rest.find('\\');
    parts.push_back(rest.substr(0, bs));
    if (bs == std::string_view::npos) break;
    rest.remove_prefix(bs + 1);
    if (rest.empty()) return kPathNotFound;  // a trailing "\" after a name
  }

  std::vector<Frame> frames;
  // The root frame borrows the walker's descriptor and owns nothing.
  frames.push_back(Frame{UniqueFd(), walker.root_fd(), {}});
  bool names_directory = true;  // the path ends in a directory reached by ".", ".." or nothing
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view name = parts[i];
    const bool last = i + 1 == parts.size();
    if (name.empty()) return kPathNotFound;
    if (name == ".") continue;
    if (name == "..") {
      // At the root ".." stays put. Elsewhere both stacks shrink together, as names holds one item
      // for each frame above the root.
      if (frames.size() > 1) {
        frames.pop_back();
        r.names.pop_back();
      }
      continue;
    }
    const Frame& frame = frames.back();
    // Such a name can only come last. It is reported as kOk with valid_name false, which Locate
    // and the host path calls turn into kFileNotFound.
    if (!IsVisibleName(name)) {
      if (!last) return kPathNotFound;
      r.names.emplace_back(name);
      r.entry_chain = frame.chain;
      r.entry_name = std::string(name);
      r.parent = walker.HostPathOf(frame.chain);
      r.host = walker.HostPathOf(frame.chain, name);
      r.valid_name = false;
      *out = std::move(r);
      return kOk;
    }
    Entry e;
    if (DosError err = FindName(walker, frame, name, !last, &e)) return err;
    if (!last) {
      if (!e.found || !S_ISDIR(e.st.st_mode)) return kPathNotFound;
      Frame next;
      if (e.link) {
        // The chain becomes the target's real location, while the frame stack still follows the
        // DOS path, so a later ".." returns to the directory holding the link. An empty place name
        // is the root, which adds no element.
        next.chain = e.place.chain;
        if (!e.place.name.empty()) next.chain.push_back(e.place.name);
        next.owned = walker.OpenChain(next.chain);
      } else {
        next.chain = frame.chain;
        next.chain.push_back(e.host_name);
        next.owned = std::move(e.dir);
      }
      if (!next.owned.valid()) return kPathNotFound;  // swapped or removed since the check
      next.fd = next.owned.get();
      r.names.push_back(std::move(e.host_name));
      frames.push_back(std::move(next));
      continue;
    }
    names_directory = false;
    r.entry_dir = frame.fd;
    // The result takes over the handle, since frames closes what it still owns on return. The
    // number in entry_dir stays the same.
    r.entry_owned = std::move(frames.back().owned);
    r.entry_chain = frame.chain;
    // The spelling on disk is used when something is there, even a dangling link; a missing name
    // keeps the caller's spelling.
    r.entry_name = e.found || e.hidden || e.link ? e.host_name : std::string(name);
    r.link = e.link;
    r.hidden = e.hidden;
    r.exists = e.found;
    r.st = e.st;
    r.dos_parent = walker.HostPathOf(frame.chain);
    if (e.link) {
      r.place = std::move(e.place);
    } else {
      r.place.chain = frame.chain;
      r.place.name = r.entry_name;
      r.place.exists = e.found;
      r.place.st = e.st;
    }
    r.names.push_back(r.entry_name);
  }
  if (names_directory) {
    const Frame& here = frames.back();
    if (fstat(here.fd, &r.st) != 0 || !S_ISDIR(r.st.st_mode)) return kPathNotFound;
    r.exists = true;
    r.place.exists = true;
    r.place.st = r.st;
    if (!here.chain.empty()) {
      r.place.chain.assign(here.chain.begin(), here.chain.end() - 1);
      r.place.name = here.chain.back();
      // The frame below is the real parent unless a symlink led here.
      Frame* below = frames.size() > 1 ? &frames[frames.size() - 2] : nullptr;
      // For \A\B the chain is [A, B] and the frame below has [A], so its handle serves. If B links
      // to X\Y, the parent is [X], which has to be opened afresh.
      if (below != nullptr && below->chain == r.place.chain) {
        r.entry_dir = below->fd;
        r.entry_owned = std::move(below->owned);
      } else {
        r.place.dir = walker.OpenChain(r.place.chain);
        if (!r.place.dir.valid()) return kPathNotFound;
        r.entry_dir = r.place.dir.get();
      }
    } else {
      r.entry_dir = walker.root_fd();
    }
    r.entry_chain = r.place.chain;
    r.entry_name = r.place.name;
    const Frame& up = frames.size() > 1 ? frames[frames.size() - 2] : here;
    r.dos_parent = walker.HostPathOf(up.chain);
  }
  r.parent = walker.HostPathOf(r.place.chain);
  r.host = walker.HostPathOf(r.place.chain, r.place.name);
  *out = std::move(r);
  return kOk;
}

// The place has its links resolved already, so O_NOFOLLOW makes the open fail if a symlink has
// since taken that name. The root has no name and is opened as ".".
int HostFiles::OpenPlace(const Resolved& r, int flags) {
  if (r.place.name.empty()) return openat(r.place_dir(), ".", flags | O_CLOEXEC | O_NOCTTY);
  return openat(r.place_dir(), r.place.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
}

// For a missing object only exists and st are set, and the call succeeds; name and dir are left
// alone.
DosError HostFiles::Locate(std::string_view path, Target* out) {
  Resolved r;
  if (DosError err = Resolve(path, &r)) return err;
  if (!r.valid_name || r.hidden) return kFileNotFound;
  out->exists = r.exists;
  out->st = r.st;
  if (!r.exists) return kOk;
  if (r.place.name.empty()) return kAccessDenied;  // the root
  out->name = r.place.name;
  // Reopening "." gives the target its own readable handle, independent of r, whose handles may be
  // O_PATH ones that cannot list a directory.
  out->dir.reset(openat(r.place_dir(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!out->dir.valid()) return MapErrno(errno, kPathNotFound);
  return kOk;
}

DosError HostFiles::HostPath(std::string_view dos_path, std::string* host_path) {
  Resolved r;
  if (DosError err = Resolve(dos_path, &r)) return err;
  if (!r.valid_name || r.hidden) return kFileNotFound;
  *host_path = r.host;
  return kOk;
}

DosError HostFiles::HostPathStat(std::string_view dos_path, std::string* host_path, struct stat* st, bool* exists) {
  Resolved r;
  if (DosError err = Resolve(dos_path, &r)) return err;
  if (!r.valid_name || r.hidden) return kFileNotFound;
  *host_path = r.host;
  *exists = r.exists;
  *st = r.st;
  return kOk;
}

// Resolves the stored directory anew, so one that was removed in the meantime gives an empty
// string.
std::string HostFiles::HostCurrentDir() {
  Resolved r;
  std::string dos = std::string(1, static_cast<char>('A' + current_drive_)) + ":\\" + cwd_[current_drive_];
  if (Resolve(dos, &r) == kOk && r.exists) return r.host;
  return {};
}

}  // namespace machine
