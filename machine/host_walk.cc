#include "machine/host_walk.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdlib>

namespace machine {
namespace {

// The argument of the openat2 system call and the resolve flags used here,
// as the kernel defines them: its header is not on every C library's
// include path.
struct OpenHow {
  std::uint64_t flags;
  std::uint64_t mode;
  std::uint64_t resolve;
};
constexpr std::uint64_t kResolveNoMagicLinks = 0x02;
constexpr std::uint64_t kResolveNoSymlinks = 0x04;
constexpr std::uint64_t kResolveBeneath = 0x08;

/// Longest chain of symlinks followed, as the host's own limit.
constexpr int kMaxLinks = 40;

}  // namespace

std::vector<std::string> SplitHostNames(std::string_view path) {
  std::vector<std::string> names;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    std::string_view name = path.substr(0, slash);
    if (!name.empty() && name != ".") names.emplace_back(name);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return names;
}

DriveWalker::DriveWalker(const std::string& root)
    : root_(open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), root_path_(root) {
  root_forms_.push_back(SplitHostNames(root));
  char real[PATH_MAX];
  if (realpath(root.c_str(), real) != nullptr) {
    std::vector<std::string> canonical = SplitHostNames(real);
    if (canonical != root_forms_.front()) root_forms_.push_back(std::move(canonical));
  }
}

int DriveWalker::OpenEntry(int dir, const std::string& name, struct stat* st) {
  int fd = openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0) {
    const int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

UniqueFd DriveWalker::OpenExactChain(const std::vector<std::string_view>& chain, std::size_t count) const {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view name = chain[i];
    // Each name must be one step down: the host would read "/", "." and
    // ".." in the joined path as steps of their own.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
      errno = EINVAL;
      return UniqueFd();
    }
    if (i != 0) path += '/';
    path += name;
  }
  if (path.empty()) {
    errno = EINVAL;
    return UniqueFd();
  }
  // No symlink anywhere on the way, as the walk one name at a time with
  // O_NOFOLLOW, and nothing above the root.
  OpenHow how{};
  how.flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = kResolveNoSymlinks | kResolveNoMagicLinks | kResolveBeneath;
  return UniqueFd(static_cast<int>(syscall(SYS_openat2, root_.get(), path.c_str(), &how, sizeof how)));
}

UniqueFd DriveWalker::OpenChain(const std::vector<std::string>& chain) const {
  if (chain.size() > 1) {
    const std::vector<std::string_view> names(chain.begin(), chain.end());
    UniqueFd fd = OpenExactChain(names, names.size());
    if (fd.valid()) return fd;
    // The same answer the walk below would give, unless the host cannot
    // resolve paths so or a name cannot be joined.
    if (errno != ENOSYS && errno != EPERM && errno != EINVAL && errno != E2BIG && errno != EAGAIN) return fd;
  }
  UniqueFd fd(fcntl(root_.get(), F_DUPFD_CLOEXEC, 3));
  for (const std::string& name : chain) {
    if (!fd.valid()) break;
    fd.reset(openat(fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return fd;
}

std::string DriveWalker::HostPathOf(const std::vector<std::string>& chain, std::string_view name) const {
  std::string out = root_path_;
  auto add = [&out](std::string_view n) {
    if (out.empty() || out.back() != '/') out += '/';
    out += n;
  };
  for (const std::string& n : chain) add(n);
  if (!name.empty()) add(name);
  return out;
}

bool DriveWalker::BelowRoot(std::string_view target, std::vector<std::string>* names) const {
  std::vector<std::string> all = SplitHostNames(target);
  for (const std::vector<std::string>& root : root_forms_) {
    if (root.size() > all.size()) continue;
    bool prefix = true;
    for (std::size_t i = 0; i < root.size() && prefix; ++i) prefix = root[i] == all[i];
    if (!prefix) continue;
    names->assign(all.begin() + static_cast<std::ptrdiff_t>(root.size()), all.end());
    return true;
  }
  return false;
}

bool DriveWalker::Follow(int dir, const std::vector<std::string>& chain, const std::string& name,
                         HostPlace* out) const {
  return FollowFrom(dir, chain, name, 0, out);
}

bool DriveWalker::FollowFrom(int dir, std::vector<std::string> chain, const std::string& name, int depth,
                             HostPlace* out) const {
  if (depth >= kMaxLinks) return false;
  std::string target(PATH_MAX, '\0');
  const ssize_t n = readlinkat(dir, name.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return false;
  target.resize(static_cast<std::size_t>(n));

  // The target's names: an absolute one must lie below the root, where its
  // walk starts; a relative one starts in the link's own directory.
  std::vector<std::string> names;
  UniqueFd at;
  if (target[0] == '/') {
    if (!BelowRoot(target, &names)) return false;
    chain.clear();
    at.reset(fcntl(root_.get(), F_DUPFD_CLOEXEC, 3));
  } else {
    names = SplitHostNames(target);
    at.reset(fcntl(dir, F_DUPFD_CLOEXEC, 3));
  }
  if (!at.valid()) return false;
  // The last name that is not "..": the object itself; everything before it is a directory.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& part = names[i];
    const bool last = i + 1 == names.size();
    if (part == "..") {
      if (chain.empty()) return false;  // above the root: outside the drive
      chain.pop_back();
      at = OpenChain(chain);
      if (!at.valid()) return false;
      if (last) break;
      continue;
    }
    struct stat st;
    UniqueFd entry(OpenEntry(at.get(), part, &st));
    if (!entry.valid()) {
      out->exists = false;
      if (last && errno == ENOENT) {
        out->dir = std::move(at);
        out->chain = std::move(chain);
        out->name = part;
      }
      return true;
    }
    if (S_ISLNK(st.st_mode)) {
      HostPlace inner;
      if (!FollowFrom(at.get(), chain, part, depth + 1, &inner)) return false;
      if (last) {
        *out = std::move(inner);
        return true;
      }
      if (!inner.exists || !S_ISDIR(inner.st.st_mode)) {
        out->exists = false;
        return true;
      }
      chain = std::move(inner.chain);
      if (!inner.name.empty()) chain.push_back(inner.name);
      at = OpenChain(chain);
      if (!at.valid()) return false;
      continue;
    }
    if (last) {
      out->dir = std::move(at);
      out->chain = std::move(chain);
      out->name = part;
      out->exists = true;
      out->st = st;
      return true;
    }
    if (!S_ISDIR(st.st_mode)) {
      out->exists = false;
      return true;
    }
    chain.push_back(part);
    at = std::move(entry);
  }
  // The target is a directory named by its chain alone ("..", ".", the root).
  if (fstat(at.get(), &out->st) != 0) return false;
  out->exists = true;
  if (chain.empty()) {
    out->dir = std::move(at);
    out->chain.clear();
    out->name.clear();
    return true;
  }
  out->name = chain.back();
  chain.pop_back();
  out->dir = OpenChain(chain);
  out->chain = std::move(chain);
  return out->dir.valid();
}

}  // namespace machine
