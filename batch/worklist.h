// The archive worklist "\arcstodo.$$$": the full path of every archive that
// matches the pattern, one per line, written before any archive is touched.
#ifndef ARCSWEEP_BATCH_WORKLIST_H_
#define ARCSWEEP_BATCH_WORKLIST_H_

#include "machine/types.h"
#include "support/files.h"
#include "support/text255.h"

namespace batch {

using support::Text255;

/// The worklist file; its name carries no drive, so it lies in the root of
/// the drive that is current when it is opened, created or deleted.
extern support::TextFile ArcWorklist;
/// 1 when the last directory search of the worklist found an entry.
extern machine::Byte ArchivesFound;

/// The first argument with the extension ARC forced onto it.
Text255 SearchPattern();

/// Changes into the directory part of the first argument; tests nothing
/// (a failure stays pending). When the change fails, the worklist's search
/// finds nothing: a match could only be named as lying in a directory it
/// does not lie in.
void EnterPatternDirectory();

/// After EnterPatternDirectory: when the change failed although the
/// directory can be searched (it lies deeper than a current directory may),
/// ends the run through ReportDosError with the change's code; otherwise
/// clears the code, and a missing directory simply holds no archives.
void StopAtUnenterableDirectory();

/// Binds the worklist to "\arcstodo.$$$" and creates it (a failure stays pending).
void CreateWorklist();

/// Searches for the pattern and writes the first match. Precondition: the
/// worklist was just created.
void BeginWorklist();

/// Appends the remaining matches. Precondition: ArchivesFound is 1 and
/// BeginWorklist made the last search.
void CompleteWorklist();

/// Creates the worklist and writes its first match; a worklist that cannot
/// be created ends the run through ReportDosError.
void StartWorklist();

/// When nothing matched, shows "No ARC files to process..." and returns
/// false; otherwise appends the other matches, closes the worklist (a list
/// the disk could not hold whole ends the run with its DOS error) and
/// returns true.
bool FinishWorklist();

/// Deletes the worklist file, only when this run bound its name; names it
/// when this run created it and it stays.
void DeleteWorklist();

/// Counts the matches a run that ends between BeginWorklist and
/// CompleteWorklist never listed, so that its summary gives them all.
void CountUnlistedMatches();

/// Forgets what the worklist of an earlier run in this process knew.
void ForgetWorklist();

/// The reading loops' test before each line: clears a code left pending by
/// an untested step of the pass before, then true while the list has
/// another line and no break was asked for.
bool MoreToRead(support::TextFile& list);

/// Opens a list file for reading; false (and nothing pending) when it cannot
/// be opened, so that a reading loop ends at once instead of running on. A
/// symlink at a work list's name ends the run through StopAtLink.
bool OpenListForReading(support::TextFile& list);

/// Reads the next line of a list into line; false (and nothing pending) when
/// the list cannot be read, so that a reading loop ends.
bool ReadListLine(support::TextFile& list, Text255* line);

}  // namespace batch

#endif  // ARCSWEEP_BATCH_WORKLIST_H_
