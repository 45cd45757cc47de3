/*
 * Wraps arc's rewriting of one archive. Open must succeed first: it records the mode and DOS
 * attributes and makes the work directory that the other steps use. After a run, AfterRewrite
 * recovers a missing archive if it can, then restores what was recorded. The destructor deletes
 * the work directory, so a recovery has to happen before the guard goes.
 */
#include "adapters/arc/rewrite_guard.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace adapters {

namespace {

constexpr machine::Word kKeptBits = machine::kAttrHidden | machine::kAttrSystem;

std::string DirectoryOf(const std::string& host) {
  std::size_t slash = host.find_last_of('/');
  return slash == 0 ? "/" : host.substr(0, slash);
}

/// Files in dir whose names end in ".arc": the new archives arc writes there.
std::vector<std::string> ArcTemporaries(const std::string& dir) {
  std::vector<std::string> found;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return found;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".arc") == 0) found.push_back(dir + "/" + name);
  }
  closedir(d);
  return found;
}

}  // namespace

RewriteGuard::RewriteGuard(machine::Dos& dos, const ArchivePath& archive) : dos_(dos), archive_(archive) {}

RewriteGuard::~RewriteGuard() {
  // Stays empty until mkdtemp succeeds, so only a directory made by this guard is removed.
  if (work_dir_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(work_dir_, ignored);
}

bool RewriteGuard::Open(std::string* error) {
  struct stat st;
  if (archive_.exists && stat(archive_.host.c_str(), &st) == 0) {
    mode_ = st.st_mode & 07777;
    // Unreadable attributes count as none, and AfterRewrite then sets none.
    if (dos_.GetAttributes(archive_.dos, &attr_) != machine::kOk) attr_ = 0;
  } else {
    // umask can only be read by setting it, so it is put back at once. A mask of 022 gives a new
    // archive mode 0644.
    mode_t mask = umask(0);
    umask(mask);
    mode_ = 0666 & ~mask;
  }
  std::string pattern = DirectoryOf(archive_.host) + "/+arc.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    *error = archive_.dos + ": cannot make a work directory beside it: " + std::strerror(errno);
    return false;
  }
  work_dir_ = pattern;
  return true;
}

bool RewriteGuard::MakeStageDir(std::string* path, std::string* error) {
  *path = work_dir_ + "/stage";
  // An existing directory is accepted, so a second call yields the same path.
  if (mkdir(path->c_str(), 0700) != 0 && errno != EEXIST) {
    *error = std::string("cannot make a staging directory: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool RewriteGuard::archive_present() const {
  struct stat st;
  return stat(archive_.host.c_str(), &st) == 0;
}

void RewriteGuard::Rescue() {
  // An archive that was absent at the start is not recovered.
  if (!archive_.exists || archive_present()) return;
  std::vector<std::string> left = ArcTemporaries(work_dir_);
  // With several candidates nothing tells which is the finished archive, so none is moved.
  if (left.size() != 1) return;
  if (rename(left[0].c_str(), archive_.host.c_str()) == 0) {
    std::fprintf(stderr, "%s: put arc's unfinished rename of the archive into place\n", archive_.dos.c_str());
  }
}

void RewriteGuard::AfterRewrite() {
  Rescue();
  if (!archive_present()) return;
  chmod(archive_.host.c_str(), mode_);
  // A rewritten file has the archive bit set; hidden and system stay as they were.
  if ((attr_ & kKeptBits) != 0) {
    dos_.SetAttributes(archive_.dos, static_cast<machine::Word>((attr_ & kKeptBits) | machine::kAttrArchive));
  }
}

}  // namespace adapters
