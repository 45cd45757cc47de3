// Conventional memory as the loader leaves it, and the DOS memory services
// (INT 21h functions 48h, 49h, 4Ah) over the chain of memory control blocks.
//
// Picture, by paragraph: 0000 vector table, 0040 BIOS data area, 0050 a
// small DOS area, then the program's control block and its block (PSP,
// image, 16,000-byte stack, 100,000-byte heap ending at the block's end),
// the environment in a block of its own, and one free block up to A000h,
// the last of the chain ('Z'). The text screen lies at B800h.
//
// A control block is one paragraph: 'M' (or 'Z' for the last) at 0, the
// owner's PSP segment at 1 (0: free), the size in paragraphs at 3, the name
// at 8. The services read the chain from the arena on every call, so they
// see what a program wrote there.
#ifndef ARCSWEEP_MACHINE_HOST_MEMORY_H_
#define ARCSWEEP_MACHINE_HOST_MEMORY_H_

#include "machine/arena.h"
#include "machine/boot_config.h"
#include "machine/dos.h"
#include "machine/types.h"

namespace machine {

class HostMemory {
 public:
  static constexpr Word kDosAreaSegment = 0x0050;
  static constexpr Word kFirstBlock = 0x0100;      ///< the program's control block
  static constexpr Word kMemoryTop = 0xA000;       ///< end of conventional memory
  static constexpr Word kImageParagraphs = 0x0100;
  static constexpr Word kStackBytes = 16000;
  static constexpr DWord kHeapBytes = 100000;

  /// Lays the program out in arena (which must outlive this): control blocks,
  /// PSP with the command tail, environment block. The vector table and the
  /// BIOS data area belong to HostVectors and HostScreen; the PSP copies the
  /// INT 22h..24h vectors found in arena, so lay those out first.
  HostMemory(const BootConfig& config, Arena& arena);

  /// Where the program lies, as loaded.
  ProgramLayout Layout() const { return layout_; }
  /// Segment of the environment block.
  Word EnvironmentSegment() const { return env_segment_; }

  /// 4Ah: shrinking splits off a free block (merged with a free one after
  /// it); growing takes from the free blocks that follow. Errors:
  /// kNotEnoughMemory with *paragraphs the largest possible size,
  /// kArenaTrashed for a broken chain, kInvalidBlock when no block starts at
  /// segment.
  DosError ResizeMemory(Word segment, Word* paragraphs);
  /// 48h: first fit, owned by the program; on kNotEnoughMemory *segment is
  /// the largest free size in paragraphs; kArenaTrashed for a broken chain.
  DosError AllocateMemory(Word paragraphs, Word* segment);
  /// 49h: marks the block free (free neighbours merge when next needed).
  DosError FreeMemory(Word segment);

 private:
  DosError FindBlock(Word mcb) const;
  DosError MergeFree(Word mcb);
  void Split(Word mcb, Word paragraphs);
  void WriteBlock(Word mcb, Byte signature, Word owner, Word paragraphs);

  Arena& arena_;
  ProgramLayout layout_;
  Word env_segment_ = 0;
};

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_HOST_MEMORY_H_
