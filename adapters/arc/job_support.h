// Pieces the jobs share: messages, failed arc runs, listing and testing.
#ifndef ARCSWEEP_ADAPTERS_ARC_JOB_SUPPORT_H_
#define ARCSWEEP_ADAPTERS_ARC_JOB_SUPPORT_H_

#include <string>
#include <string_view>
#include <vector>

#include "adapters/arc/arc_output.h"
#include "adapters/arc/arc_process.h"
#include "adapters/arc/archive_path.h"
#include "adapters/arc/jobs.h"

namespace adapters {

/// Writes "PROGRAM: message" and a line end to standard error.
void Complain(const JobContext& ctx, std::string_view message);

/// Complains and returns failure.
JobEnd Fail(const JobContext& ctx, std::string_view message);

/// The end of a job whose arc run did not run clean: tells why (arc not
/// found, ended by a signal, or its exit status) and keeps the signal.
JobEnd FailedRun(const JobContext& ctx, const ArcOutcome& outcome, std::string_view what);

/// Resolves the archive operand; when must_exist, a missing archive fails.
bool FindArchive(JobContext& ctx, const Request& request, bool must_exist, ArchivePath* archive, JobEnd* end);

/// True when DOS marks the archive read-only: an adapter changes no such
/// archive, although arc would replace it (the host user may be root).
bool RefuseReadOnly(JobContext& ctx, const ArchivePath& archive, JobEnd* end);

/// The members of an archive, from `arc v`.
bool ListMembers(JobContext& ctx, const ArchivePath& archive, std::vector<Member>* members, JobEnd* end);

/// Runs `arc t` on the archive (its output passed on when echo) and judges it.
bool TestWithArc(JobContext& ctx, const ArchivePath& archive, bool echo, TestReport* report, JobEnd* end);

}  // namespace adapters

#endif  // ARCSWEEP_ADAPTERS_ARC_JOB_SUPPORT_H_
