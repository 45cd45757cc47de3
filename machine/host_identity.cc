#include "machine/host_identity.h"

#include <string>

#include "machine/host_files.h"

namespace machine {
namespace {

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

HostIdentity IdentityOf(const struct stat& st) {
  HostIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.length = static_cast<std::uint64_t>(st.st_size);
  id.links = static_cast<std::uint64_t>(st.st_nlink);
  id.modified_ns = Nanoseconds(st.st_mtim);
  id.changed_ns = Nanoseconds(st.st_ctim);
  id.regular = S_ISREG(st.st_mode);
  return id;
}

DosError HostIdentityOf(HostFiles& files, std::string_view path, HostIdentity* out) {
  // The resolver looks at the last name as it walks to it, so what it saw
  // is the file as it stands now; no second lookup by host path, which
  // another program could have swapped in between.
  std::string host;
  struct stat st;
  bool exists = false;
  if (DosError err = files.HostPathStat(path, &host, &st, &exists)) return err;
  if (!exists) return kFileNotFound;
  *out = IdentityOf(st);
  return kOk;
}

}  // namespace machine
