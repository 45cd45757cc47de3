// The per-archive loop with several archivers at once: each archive in
// flight has a record of its own, each archiver's output and screen go to
// buffers of its own, and every archive's block is shown and settled in
// worklist order, so that the run shows and leaves what a run with one
// archiver at a time would.
#ifndef ARCSWEEP_BATCH_JOBS_LOOP_H_
#define ARCSWEEP_BATCH_JOBS_LOOP_H_

#include <string>

#include "batch/archive_step.h"
#include "machine/types.h"
#include "support/files.h"

namespace batch {

/// What a tool does with each archive of the loop.
struct JobsStep {
  machine::Word record_size;  ///< as PrepareArchive and RestoreArchive take it
  bool log_long_name;         ///< as PrepareArchive takes it
  bool via_interpreter;       ///< as RunArchiver takes it
  /// True when the archive's date, time and attributes are put back after
  /// its archiver (and after a break that ended it); false to let go of it.
  bool restores;
  /// The archiver's command line for the archive.
  std::string (*command)(const ArchiveInFlight& archive);
  /// For an archive whose command line does not fit (CommandFits).
  void (*too_long)(ArchiveInFlight& archive);
  /// After its archiver ended and its block was shown; DosResult is the
  /// archiver's exit word. Restoring or letting go follows.
  void (*ended)(ArchiveInFlight& archive);
};

/// Runs step over the rest of list (open for reading), up to Jobs archivers
/// at once (0: one per CPU). A break starts no more archivers; those running
/// are ended by the machine, every archive in flight gets its date, time and
/// attributes back (when step restores), nothing is logged for them, and the
/// run ends with kExitStopped. A start that fails ends the run through
/// ReportDosError once every earlier archive is settled.
void RunArchiversAtOnce(support::TextFile& list, const JobsStep& step);

/// For the exit cleanup of a run that ends inside the loop (an error at a
/// log entry, say): waits for every archiver still running, so that no
/// archive's state is put back while its archiver still works on it. Their
/// output is not shown and nothing is logged for them. Nothing outside the loop.
void AwaitArchiversInFlight();

/// For a tool with a loop of its own (several archivers per archive): shows
/// the screen, standard output and standard error an ended child captured
/// where a child sharing them would have put them, then drops its buffers.
void ShowArchiverOutput(machine::Word child);

/// What an archiver of an archive loop is started with (Spawn's capture
/// word): its own buffers (one for both streams when the run's output and
/// error are one file, so that its lines keep their order), its screen,
/// and a start that may be made after Spawn returns.
machine::Word ArchiverCapture();

}  // namespace batch

#endif  // ARCSWEEP_BATCH_JOBS_LOOP_H_
