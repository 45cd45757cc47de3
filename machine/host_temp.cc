/*
 * Hands out scratch storage by descriptor alone, trying O_TMPFILE before mkostemp.
 */
#include "machine/host_temp.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace machine {

int OpenUnnamedFile(const char* tag) {
  const char* env = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string dir = env != nullptr && *env != '\0' ? env : "/tmp";
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string name = dir + "/arcsweep-" + tag + "-XXXXXX";
    // mkostemp writes the chosen name over the X's in place, and unlink needs that name.
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
  }
  return fd;
}

}  // namespace machine
