/*
 * Collects a child's output in a file that normally starts in memory, and moves its older bytes to
 * an unnamed file once it holds more than a cap. Open makes the buffer, Spill moves bytes from the
 * front while writers append at the end, and Read picks the file that has the wanted offset.
 * Offsets stay the same throughout, with released <= spilled <= size.
 */
#include "machine/host_capture.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "machine/host_temp.h"

namespace machine {
namespace {

ssize_t PreadFull(int fd, char* data, std::size_t size, off_t offset) {
  ssize_t got;
  do {
    got = pread(fd, data, size, offset);
  } while (got < 0 && errno == EINTR);
  return got;
}

bool PwriteAll(int fd, const char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t put = pwrite(fd, data, size, offset);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
    offset += put;
  }
  return true;
}

}  // namespace

bool CaptureBuffer::Open() {
  *this = CaptureBuffer{};
  fd = memfd_create("arcsweep-child", MFD_CLOEXEC);
  in_memory = fd >= 0;
  if (fd < 0) fd = OpenUnnamedFile("child");
  if (fd < 0) return false;
  // Writers must land at the end wherever their file offset stands, above all at 0 again after
  // Reset truncates.
  if (fcntl(fd, F_SETFL, O_APPEND) != 0) {
    const int err = errno;
    Close();
    errno = err;
    return false;
  }
  return true;
}

void CaptureBuffer::Spill() {
  if (!in_memory) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size - released <= kMemoryCap) return;
  if (spill_fd < 0) {
    spill_fd = OpenUnnamedFile("child");
    if (spill_fd < 0) return;
  }
  // Only what the writers have put there by now; they go on at the end.
  const off_t end = st.st_size;
  char piece[65536];
  while (spilled < end) {
    const std::size_t want = static_cast<std::size_t>(std::min<off_t>(end - spilled, sizeof piece));
    const ssize_t got = PreadFull(fd, piece, want, spilled);
    // A failed copy just stops the move: spilled covers what was written, and the rest can still
    // be read from fd.
    if (got <= 0 || !PwriteAll(spill_fd, piece, static_cast<std::size_t>(got), spilled)) break;
    spilled += got;
  }
  // Whole pages of moved bytes only: the rest of the last one stays readable here too.
  const off_t page = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
  // With 4096-byte pages, spilled 70000 gives 69632. The hole keeps the file size, so appends go
  // on at the old end.
  const off_t upto = spilled / page * page;
  if (upto > released && fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, released, upto - released) == 0) {
    released = upto;
  }
}

ssize_t CaptureBuffer::Read(char* data, std::size_t size, off_t offset) {
  if (offset < spilled) {
    // Stops at spilled, so a read across the border comes back short and the caller has to go on
    // from there.
    return PreadFull(spill_fd, data, static_cast<std::size_t>(std::min<off_t>(spilled - offset, size)), offset);
  }
  const ssize_t got = PreadFull(fd, data, size, offset);
  if (got > 0) {
    read_empty = false;
  } else if (got == 0 && offset == 0) {
    read_empty = true;
  }
  return got;
}

bool CaptureBuffer::Reset() {
  // Most children leave their screen empty: that costs no truncation.
  const bool empty = read_empty && spilled == 0;
  read_empty = false;
  if (!empty && ftruncate(fd, 0) != 0) return false;
  if (spill_fd >= 0) close(spill_fd);
  spill_fd = -1;
  spilled = 0;
  released = 0;
  return true;
}

void CaptureBuffer::Close() {
  if (fd >= 0) close(fd);
  if (spill_fd >= 0) close(spill_fd);
  fd = -1;
  spill_fd = -1;
}

}  // namespace machine
