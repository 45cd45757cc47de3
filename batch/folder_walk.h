// The walk behind -r: the matches of the pattern's folder and of every
// folder below it, in pre-order, one at a time, so that the worklist can be
// written as if one folder held them all.
//
// What the walk keeps is bounded by the depth of the tree, never by its
// number of folders or archives: for each folder on the current path its
// DOS path, its host identity and its open search of subfolders (a DOS path
// of at most 64 characters holds at most 32 names), and the one search of
// archives in progress.
#ifndef ARCSWEEP_BATCH_FOLDER_WALK_H_
#define ARCSWEEP_BATCH_FOLDER_WALK_H_

#include "support/text255.h"

namespace batch {

using support::Text255;

/// Set by the host entry from -r or --recurse before the machine boots; the
/// worklist then walks the folders below the pattern's folder as well.
extern bool RecurseIntoFolders;

/// Starts a walk at the current directory of the current drive, for the
/// entries whose names match name_pattern (a name without drive or
/// directory, such as "A*.ARC").
void StartFolderWalk(const Text255& name_pattern);

/// The full DOS name ("C:\ARCS\SUB\A1.ARC") of the walk's next match, in
/// pre-order: a folder's own matches first, in the machine's listing order,
/// then each of its subfolders' in that order. False once the walk is over.
/// Folders passed over on the way are named on standard error and counted;
/// names DOS cannot show are counted as the worklist's search counts them.
/// The current directory is the one the walk started in, as before the call.
bool NextFolderMatch(Text255* name);

/// Forgets the walk (its open searches are left to the machine, which drops
/// them as new ones start).
void ForgetFolderWalk();

}  // namespace batch

#endif  // ARCSWEEP_BATCH_FOLDER_WALK_H_
