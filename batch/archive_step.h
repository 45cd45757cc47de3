// Steps the per-archive loops share: the state of the archive in hand, the
// silent skips, putting date, time and attributes back, and the child run.
#ifndef ARCSWEEP_BATCH_ARCHIVE_STEP_H_
#define ARCSWEEP_BATCH_ARCHIVE_STEP_H_

#include <cstdint>
#include <string_view>

#include "batch/run_end.h"
#include "machine/types.h"
#include "support/files.h"
#include "support/text255.h"

namespace batch {

using support::Text255;

/// The state of one archive in flight: the worklist line, its record file,
/// what is owed back to it and its hold. A run that works on one archive at
/// a time uses the first record through the names below; a run with several
/// archivers at once gives each archive in flight a record of its own, so
/// that no two archives share one.
struct ArchiveInFlight {
  /// The worklist line being processed (the archive's full path).
  Text255 ArchiveName;
  /// A record file bound to ArchiveName.
  support::RecordFile ArchiveFile;
  /// The archive's attribute word before the archiver ran.
  machine::Word ArchiveAttr = 0;
  /// The archive's packed DOS date (high word) and time (low word).
  machine::DWord ArchiveStamp = 0;
  /// First RunChild's result, then the child's exit word.
  std::int16_t DosResult = 0;
  /// True from a Prepare that read the archive's stamp until Restore (or
  /// the tool's saying so): its date, time and attributes are owed back, and
  /// the exit cleanup puts them back when the run ends before the loop does.
  bool ArchiveStateOwed = false;
  /// True while the archive's directory entry is held (ArchiveHold).
  bool ArchiveHeld = false;
  machine::Word ArchiveHold = 0;
  /// The machine's number of the archiver running for it (several at once).
  machine::Word Child = 0;

  /// As PrepareArchive, RestoreArchive and ReleaseArchive below, for this record.
  bool Prepare(machine::Word record_size, bool log_long_name);
  void Restore(machine::Word record_size);
  void Release();

 private:
  bool HoldArchive();
  bool PassOverHeldArchive(PassOver reason);
};

/// The most archives in flight at once.
inline constexpr unsigned kMostInFlight = 255;
/// Every record; the first is the one of a run with one archive at a time.
extern ArchiveInFlight InFlight[kMostInFlight];

/// The first record's fields, under the names the one-at-a-time loops use.
extern Text255& ArchiveName;
extern support::RecordFile& ArchiveFile;
extern machine::Word& ArchiveAttr;
extern machine::DWord& ArchiveStamp;
extern std::int16_t& DosResult;
extern bool& ArchiveStateOwed;

/// Called, when set, before a record's Prepare tells anything (standard
/// error, the log, the counts): a run with several archivers at once shows
/// and settles every earlier archive first, so that all stays in worklist order.
extern void (*BeforeTellingOfArchive)();

/// Every record back to nothing in flight, for a new run.
void ForgetArchivesInFlight();

/// Readies the archive of ArchiveName: holds its directory entry against
/// every other run (the machine's HoldEntry), binds ArchiveFile, reads
/// ArchiveAttr, opens the file for reading and writing, reads ArchiveStamp
/// and closes it. False when the archive is passed over: held by another
/// run (or not to be held), which standard error tells as "tool: host
/// path: passed over: held by another run"; read-only, hidden or system, not to be
/// opened, or with attributes or a stamp that cannot be read (nothing
/// pending afterwards); or with a full name longer than
/// the 79 characters a file name may have, which would be cut into the name
/// of another file; such a name is logged when log_long_name. The hold
/// lasts until RestoreArchive or ReleaseArchive; an archive passed over is
/// not held.
bool PrepareArchive(machine::Word record_size, bool log_long_name);

/// Reopens the archive, sets ArchiveStamp, closes it, and sets ArchiveAttr by
/// name; nothing is owed afterwards, and the hold goes. What cannot be put
/// back is named on the screen, unless the archive is gone (its archiver
/// removed it).
void RestoreArchive(machine::Word record_size);

/// Lets go of the archive's hold, for a tool done with it without putting
/// anything back (TAMVIN after its test, KELMOR leaving an archive another
/// program changed). Nothing when none is held.
void ReleaseArchive();

/// RestoreArchive for every record whose archive's state is owed; for the exit cleanup.
void PutBackOwedArchive();

/// True when the archiver's command line reaches the archiver whole: the
/// line fits a text and the command tail the 126 characters that starting a
/// program takes. A program name (the archiver's, or COMSPEC through the
/// interpreter) longer than the 63 characters a start takes can never run:
/// the run ends through ReportDosError with kPathNotFound, as for any archiver that
/// cannot be started.
bool CommandFits(std::string_view command, bool via_interpreter);

/// Runs command directly or through the interpreter, then re-reads the
/// screen. A start failure goes to ReportDosError (the run ends); otherwise
/// DosResult is the child's exit word.
void RunArchiver(const Text255& command, bool via_interpreter);

}  // namespace batch

#endif  // ARCSWEEP_BATCH_ARCHIVE_STEP_H_
