// The buffers a spawned child's output and screen go to.
#ifndef ARCSWEEP_MACHINE_HOST_CAPTURE_H_
#define ARCSWEEP_MACHINE_HOST_CAPTURE_H_

#include <sys/types.h>

#include <cstddef>

namespace machine {

/// One stream of a child, kept until the parent shows it. The buffer is an
/// anonymous memory file (memfd) where the host has them: making, writing
/// and emptying it touches no disk, where an unnamed file in $TMPDIR costs a
/// journalled inode and blocks. Memory is bounded all the same: once more
/// than kMemoryCap bytes are in memory, Spill moves them to an unnamed file
/// in $TMPDIR and gives their memory back to the host, so a child that
/// writes without end fills the disk, as it always did, and not the RAM.
/// Where the host has no memory files the buffer is such an unnamed file
/// from the start.
///
/// Every writer appends (the child and the programs it starts share the
/// standard streams, and the screen is opened again by name through /proc),
/// so a spill never moves what a writer sees: the file keeps its size and
/// only the memory under the moved bytes goes.
///
/// A plain value: Close gives its descriptors back; copies share them.
struct CaptureBuffer {
  /// Bytes of a memory buffer that stay in memory before a spill moves them.
  static constexpr off_t kMemoryCap = 256 * 1024;

  /// Opens a new empty buffer; false and errno when none can be made.
  bool Open();
  bool valid() const { return fd >= 0; }
  /// Moves the bytes in memory to the disk when more than kMemoryCap are
  /// (memory buffers only).
  /// A spill file that cannot be made or written leaves the rest in memory.
  void Spill();
  /// Up to size bytes from offset, as pread; 0 at the end.
  ssize_t Read(char* data, std::size_t size, off_t offset);
  /// Empties the buffer for the next child; false when it cannot be emptied.
  /// One read empty (its child wrote nothing) is left as it is.
  bool Reset();
  void Close();

  int fd = -1;           ///< what the child writes to
  int spill_fd = -1;     ///< the moved bytes, at their own offsets; -1 until a spill
  off_t spilled = 0;     ///< bytes before this offset are read from spill_fd
  off_t released = 0;    ///< memory before this offset was given back
  bool in_memory = false;
  bool read_empty = false;  ///< a Read from offset 0 found nothing
};

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_HOST_CAPTURE_H_
