// The DOS utility module: DOS version, default drive, environment variables,
// drives and disks, and the memory bookkeeping that running a child needs.
//
// Single-threaded and not reentrant (one register record serves all INT 21h
// calls); never called from interrupt handlers. InitDosUtilities must run
// after StartRuntime and before the heap is used.
#ifndef ARCSWEEP_SUPPORT_DOS_UTILS_H_
#define ARCSWEEP_SUPPORT_DOS_UTILS_H_

#include <cstdint>

#include "machine/types.h"
#include "support/text255.h"

namespace support {

using machine::Byte;
using machine::DWord;
using machine::FarPtr;
using machine::Word;

/// The DOS version as major * 256 + minor (3.0 gives 768).
Word DosMajorMinor();

/// The default drive as a letter "A".."Z".
char CurrentDriveLetter();

/// The value of environment variable name (case-folded; a closing "=" is
/// optional), "" when absent or name is empty. "=" and "==" give the
/// program's own full file name. Values are cut at 255 characters.
Text255 EnvValue(const Text255& name);

/// Makes letter ("a".."z" folded) the default drive; returns the number of
/// logical drives, or 0 without a call for a letter above "z".
Byte SelectDriveLetter(char letter);

/// The number of logical drives (selects the default drive again to learn it).
Byte LogicalDriveCount();

/// Absolute sector read of count sectors from first_sector on drive (0 = A)
/// into buffer; true on success. Sets LastDosError. The machine's drives are
/// folders without sectors, so this fails there.
bool ReadSectors(Byte drive, Word first_sector, Word count, FarPtr buffer);
/// Absolute sector write; as ReadSectors.
bool WriteSectors(Byte drive, Word first_sector, Word count, FarPtr buffer);

/// What DiskSpace reports, each a 16-bit value of INT 21h function 36h.
struct DiskSpaceInfo {
  Word free_clusters = 0;
  Word total_clusters = 0;
  Word bytes_per_sector = 0;
  Word sectors_per_cluster = 0;
};

/// Space on drive (0 = default, 1 = A); false for an invalid drive.
bool DiskSpace(Byte drive, DiskSpaceInfo& info);

// --- Memory bookkeeping around a child program -------------------------------

/// End of the program's memory block as DOS gave it (a paragraph address),
/// set once by InitDosUtilities.
extern Word BlockEndAtStart;

/// The module's start step: BlockEndAtStart := FreeListBase().
void InitDosUtilities();

/// Paragraph where the heap's free list begins: the free-list pointer's
/// segment + 1000h when the list is empty, else segment + offset / 16.
Word FreeListBase();

/// (16 * a.segment + a.offset) - (16 * b.segment + b.offset) in bytes.
std::int32_t LinearDistance(FarPtr a, FarPtr b);

/// INT 21h function 4Ah on the program's block (ES = prefix segment,
/// BX = paragraphs); paragraphs receives BX on return (the largest possible
/// size on failure). True when DOS accepted the size.
bool ResizeProgramBlock(Word& paragraphs);

}  // namespace support

#endif  // ARCSWEEP_SUPPORT_DOS_UTILS_H_
