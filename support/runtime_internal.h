// What the run time's own files share beyond runtime.h: the heap's start
// step and the mapping of a failed service to its I/O error code.
#ifndef ARCSWEEP_SUPPORT_RUNTIME_INTERNAL_H_
#define ARCSWEEP_SUPPORT_RUNTIME_INTERNAL_H_

#include "machine/dos.h"
#include "support/runtime.h"

namespace support::internal {

/// Empties the heap: origin and top at layout.heap_org, an empty free list below layout.heap_end.
void StartHeap(const machine::ProgramLayout& layout);

/// The I/O error code of a write that found the disk full.
constexpr Word kDiskFullIoCode = 101;

/// The I/O error code of a failed service: 150 + the critical code that the
/// run time's INT 24h handler recorded for kFailOnInt24, kDiskFullIoCode for
/// a call that found no room (kDiskFull), else dos_error.
Word IoCodeOf(Word dos_error);

/// Leaves the I/O code of dos_error pending (nothing for 0).
inline void FailIo(Word dos_error) {
  if (dos_error != machine::kOk) SetIoError(IoCodeOf(dos_error));
}

/// Names a text or record file (cut to 79 characters); own: a work file or
/// log, never opened or created through a symlink at its name.
template <typename File>
void BindName(File& f, const Text255& name, bool own) {
  f.name = name.Left(79);
  f.own = own;
}

}  // namespace support::internal

#endif  // ARCSWEEP_SUPPORT_RUNTIME_INTERNAL_H_
