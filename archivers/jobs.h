// The six things an archiver is asked to do. Each resolves its DOS paths on
// the machine, reads archives with the library, and ends with an exit
// status (job.h); a failure is told on standard error, naming the archive.
#ifndef ARCSWEEP_ARCHIVERS_JOBS_H_
#define ARCSWEEP_ARCHIVERS_JOBS_H_

#include "archivers/job.h"
#include "archivers/request.h"

namespace archivers {

/// /T: names the archive, then every member with its verdict; damaged when
/// any member or header is.
JobEnd TestArchiveJob(JobContext& ctx, const Request& request);
/// /V: every member with method, sizes, date, time and CRC, and the comment.
JobEnd ViewArchiveJob(JobContext& ctx, const Request& request);
/// -r: tests the whole archive, checks every name and target, then unpacks
/// every member into the directory (the current one when none is named)
/// with its stored date and time. Overwrites nothing.
JobEnd UnpackArchiveJob(JobContext& ctx, const Request& request);
/// -a: adds or replaces the files the DOS patterns name, each under its name in
/// upper case, replacing members of equal name in any case in place; new
/// members go in name order.
JobEnd AddFilesJob(JobContext& ctx, const Request& request);
/// -d: deletes the members matching any of the DOS patterns (any case).
JobEnd DeleteMembersJob(JobContext& ctx, const Request& request);
/// -x: the first line of standard input becomes the archive comment.
JobEnd CommentArchiveJob(JobContext& ctx, const Request& request);

/// Runs the job of request.verb.
JobEnd RunJob(JobContext& ctx, const Request& request);

}  // namespace archivers

#endif  // ARCSWEEP_ARCHIVERS_JOBS_H_
