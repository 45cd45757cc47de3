// The five things the tools ask of an archiver, done with arc.
//
// Every job resolves its DOS paths on the machine, starts arc with its
// no-prompt modifiers, judges arc by what it prints (not by its exit status,
// which is an error count modulo 256), and ends with an exit status: 0 done,
// 1 failed, 2 not possible with arc. A failure is told on standard error.
#ifndef ARCSWEEP_ADAPTERS_ARC_JOBS_H_
#define ARCSWEEP_ADAPTERS_ARC_JOBS_H_

#include <string>
#include <string_view>

#include "adapters/arc/adapter_request.h"
#include "machine/dos.h"

namespace adapters {

enum ExitStatus : int { kExitDone = 0, kExitFailed = 1, kExitUnsupported = 2 };

/// How a job ended: its exit status, and the break signal that ended arc, if
/// one did (the adapter then ends by that signal too, so the tool sees a break).
struct JobEnd {
  int status = kExitDone;
  int signal = 0;
};

/// What every job works with.
struct JobContext {
  machine::Dos& dos;
  std::string program;  ///< the adapter's name, for messages
};

/// /T: tests every member; done when arc reports no errors.
JobEnd TestArchive(JobContext& ctx, const Request& request);
/// -r: tests the archive, then unpacks every member into the directory (the
/// current one when none is named). Refuses archives with errors or with
/// member names DOS could not see again in the directory.
JobEnd UnpackArchive(JobContext& ctx, const Request& request);
/// -a: adds or replaces the files the DOS specs name (any case; hidden and
/// system files left out, as a DOS search leaves them), each under
/// its name in upper case; members that do not test clean afterwards are
/// stored again uncompressed.
JobEnd AddFiles(JobContext& ctx, const Request& request);
/// -d: deletes the members matching any of the DOS patterns (any case); a
/// pattern that matches nothing is not an error.
JobEnd DeleteMembers(JobContext& ctx, const Request& request);
/// -x: arc keeps no archive comments; says so and leaves the archive alone.
JobEnd CommentArchive(JobContext& ctx, const Request& request);

/// Runs the job of request.verb.
JobEnd RunJob(JobContext& ctx, const Request& request);

}  // namespace adapters

#endif  // ARCSWEEP_ADAPTERS_ARC_JOBS_H_
