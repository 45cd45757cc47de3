#include "machine/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "machine/dos_attrib.h"
#include "machine/dos_names.h"
#include "machine/dos_stamp.h"
#include "machine/host_temp.h"

namespace machine {

std::size_t SearchTable::run_names = 4096;

namespace {

// One record of the getdents64 system call, as the kernel lays it out.
struct KernelDirent {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];  // NUL-terminated, within d_reclen
};

constexpr std::size_t kRunBuffer = 1024;
// Bytes of directory entries read at a time, as the C library's own stream.
constexpr std::size_t kListBuffer = 32768;

// An unnamed file in the temporary directory, gone when it is closed.
std::shared_ptr<int> TemporaryFile() {
  int fd = OpenUnnamedFile("search");
  if (fd < 0) return nullptr;
  return std::shared_ptr<int>(new int(fd), [](int* p) {
    close(*p);
    delete p;
  });
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool SearchTable::SpillRun(Snapshot& s) {
  if (!s.file) s.file = TemporaryFile();
  if (!s.file) return false;
  std::vector<std::uint32_t> refs = s.names.References();
  const NameStore& names = s.names;
  std::sort(refs.begin(), refs.end(),
            [&names](std::uint32_t a, std::uint32_t b) { return std::strcmp(names.At(a), names.At(b)) < 0; });
  off_t start = lseek(*s.file, 0, SEEK_END);
  if (start < 0) return false;
  std::string out;
  for (std::uint32_t r : refs) {
    out.append(names.At(r));
    out.push_back('\0');
    if (out.size() >= kRunBuffer) {
      if (!WriteAll(*s.file, out.data(), out.size())) return false;
      out.clear();
    }
  }
  if (!WriteAll(*s.file, out.data(), out.size())) return false;
  Run run;
  run.next = static_cast<std::uint64_t>(start);
  run.end = static_cast<std::uint64_t>(lseek(*s.file, 0, SEEK_END));
  s.runs.push_back(std::move(run));
  s.names = NameStore();
  return true;
}

// Makes buffer hold at least one whole name from at; false when the run is spent.
bool SearchTable::FillRun(const Snapshot& s, Run& run) {
  if (run.buffer.find('\0', run.at) != std::string::npos) return true;
  run.buffer.erase(0, run.at);
  run.at = 0;
  while (run.next < run.end && run.buffer.find('\0') == std::string::npos) {
    std::size_t old = run.buffer.size();
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kRunBuffer, run.end - run.next));
    run.buffer.resize(old + want);
    ssize_t n = pread(*s.file, run.buffer.data() + old, want, static_cast<off_t>(run.next));
    if (n <= 0) {
      run.buffer.resize(old);
      run.next = run.end;  // an unreadable run ends here
      break;
    }
    run.buffer.resize(old + static_cast<std::size_t>(n));
    run.next += static_cast<std::uint64_t>(n);
  }
  return run.buffer.find('\0', run.at) != std::string::npos;
}

bool SearchTable::NextSpilled(Snapshot& s, std::string* name) {
  Run* best = nullptr;
  for (Run& run : s.runs) {
    if (!FillRun(s, run)) continue;
    if (best == nullptr || std::strcmp(run.buffer.data() + run.at, best->buffer.data() + best->at) < 0) best = &run;
  }
  const char* in_memory = s.pos < s.order.size() ? s.names.At(s.order[s.pos]) : nullptr;
  if (in_memory != nullptr && (best == nullptr || std::strcmp(in_memory, best->buffer.data() + best->at) < 0)) {
    name->assign(in_memory);
    ++s.pos;
    return true;
  }
  if (best == nullptr) return false;
  name->assign(best->buffer.data() + best->at);
  best->at += name->size() + 1;
  return true;
}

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
  UniqueFd list(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!list.valid()) return 0;
  return Start(std::move(list), dir, parent, with_dots, pattern, attr, nullptr, pass);
}

DWord SearchTable::Start(UniqueFd list, const std::string& dir, const std::string& parent, bool with_dots,
                         std::string_view pattern, Word attr, LinkView links, DirIndexCache::Pass* pass) {
  // The listing reads the directory's entries straight from the descriptor
  // the snapshot keeps for their details, so that a search opens it once.
  auto keep = std::make_shared<UniqueFd>(std::move(list));
  if (!keep->valid()) return 0;
  Snapshot snap;
  snap.fd = keep;
  snap.links = std::move(links);
  snap.dir = dir;
  snap.parent = parent;
  snap.attr = attr;
  const bool want_dirs = (attr & kAttrDirectory) != 0;
  if (with_dots && want_dirs) {
    for (const char* dot : {".", ".."}) {
      if (MatchesPattern(dot, pattern)) snap.dots.emplace_back(dot);
    }
  }
  bool spilling = true;
  std::vector<char> buffer(kListBuffer);
  for (;;) {
    // The system call itself: the C libraries' wrappers differ in their
    // types, and the records are the kernel's either way.
    const long got = syscall(SYS_getdents64, keep->get(), buffer.data(), buffer.size());
    if (got <= 0) break;  // the end, or entries that cannot be read: the listing ends there
    for (long at = 0; at < got;) {
      const auto* e = reinterpret_cast<const KernelDirent*>(buffer.data() + at);
      at += e->d_reclen;
      std::string_view n(e->d_name);
      if (pass != nullptr) pass->Offer(n);
      if (n == "." || n == ".." || !IsVisibleName(n)) continue;
      if (!want_dirs && e->d_type == DT_DIR) continue;
      if (!MatchesPattern(n, pattern)) continue;
      snap.names.Add(n);
      if (spilling && snap.names.count() >= run_names) spilling = SpillRun(snap);
    }
  }
  // A snapshot that spilled writes its last names as a run too; whatever
  // could not be written stays in memory and takes part in the merge.
  if (!snap.runs.empty() && snap.names.count() > 0 && spilling) SpillRun(snap);
  snap.order = snap.names.References();
  const NameStore& names = snap.names;
  std::sort(snap.order.begin(), snap.order.end(),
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
  std::string next;
  for (;;) {
    if (!s.dots.empty()) {
      next = s.dots.front();
      s.dots.erase(s.dots.begin());
    } else if (!s.runs.empty()) {
      if (!NextSpilled(s, &next)) break;
    } else if (s.pos < s.order.size()) {
      next = s.names.At(s.order[s.pos++]);
    } else {
      break;
    }
    const char* name = next.c_str();
    std::string path;
    struct stat st;
    std::optional<Word> stored;
    if (std::strcmp(name, ".") == 0) {
      path = s.dir;
      if (fstat(s.fd->get(), &st) != 0) continue;
      stored = ReadDosAttribFd(s.fd->get());
    } else if (std::strcmp(name, "..") == 0) {
      path = s.parent;
      if (stat(path.c_str(), &st) != 0) continue;
    } else {
      path = s.dir;
      if (s.dir != "/") path += '/';
      path += name;
      if (fstatat(s.fd->get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone since the snapshot
      // A symlink shows its target, or nothing when DOS cannot see it.
      if (S_ISLNK(st.st_mode) && (!s.links || !s.links(s.fd->get(), next, &st, &path))) continue;
    }
    if (std::strcmp(name, ".") != 0) stored = ReadDosAttrib(path);
    Word attr = DosAttributes(st, name, stored);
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
