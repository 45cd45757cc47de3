/*
 * Holds the steps that the jobs share: finding the archive, refusing a read-only one, listing,
 * testing and reporting failures. The steps that can stop a job fill a JobEnd and tell by their
 * result whether the caller should return it. The message has been printed by then, so a caller
 * only passes the JobEnd on.
 */
#include "adapters/arc/job_support.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace adapters {

void Complain(const JobContext& ctx, std::string_view message) {
  // Text already printed goes out first, so that the complaint follows it when both streams lead
  // to the same place.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %.*s\n", ctx.program.c_str(), static_cast<int>(message.size()), message.data());
}

JobEnd Fail(const JobContext& ctx, std::string_view message) {
  Complain(ctx, message);
  return JobEnd{kExitFailed, 0};
}

// Expects an outcome that did not run clean. A failed start is looked at first, then a signal, and
// the exit code only when neither applies.
JobEnd FailedRun(const JobContext& ctx, const ArcOutcome& outcome, std::string_view what) {
  std::string why;
  JobEnd end{kExitFailed, 0};
  if (outcome.spawn_error != 0) {
    why = std::string("cannot start arc (") + std::strerror(outcome.spawn_error) +
          "); it is Debian's package arc";
  } else if (outcome.signal != 0) {
    why = "arc was ended by signal " + std::to_string(outcome.signal);
    // A break (the terminal's Ctrl-C reaches arc and us alike) ends us the
    // same way, so that the tool sees it; any other signal is a failure.
    int s = outcome.signal;
    // After SIGINT the job ends by SIGINT too; after SIGSEGV, say, the signal stays 0 and only
    // kExitFailed is returned.
    if (s == SIGINT || s == SIGTERM || s == SIGHUP || s == SIGQUIT) end.signal = s;
  } else {
    why = "arc reported " + std::to_string(outcome.exit_code) + " error(s)";
  }
  Complain(ctx, std::string(what) + ": " + why);
  return end;
}

bool FindArchive(JobContext& ctx, const Request& request, bool must_exist, ArchivePath* archive, JobEnd* end) {
  std::string error;
  if (!ResolveArchive(ctx.dos, request.archive, archive, &error)) {
    *end = Fail(ctx, error);
    return false;
  }
  // Callers that can create the archive pass false for must_exist and look at archive->exists
  // themselves.
  if (must_exist && !archive->exists) {
    *end = Fail(ctx, archive->dos + ": archive not found");
    return false;
  }
  return true;
}

// True means refused, with end filled, the reverse of the neighbouring helpers. A missing archive,
// or one whose attributes cannot be read, is not refused here.
bool RefuseReadOnly(JobContext& ctx, const ArchivePath& archive, JobEnd* end) {
  machine::Word attr = 0;
  if (!archive.exists || ctx.dos.GetAttributes(archive.dos, &attr) != machine::kOk) return false;
  if ((attr & machine::kAttrReadOnly) == 0) return false;
  *end = Fail(ctx, archive.dos + ": archive is read-only, not changed");
  return true;
}

bool ListMembers(JobContext& ctx, const ArchivePath& archive, std::vector<Member>* members, JobEnd* end) {
  // The verbose listing is needed, as ParseListing rejects the short one; it is not echoed.
  ArcOutcome listed = RunArc(ArcRun{{"vw", archive.host}, "", "", false});
  if (!listed.ran_clean()) {
    *end = FailedRun(ctx, listed, archive.dos + ": cannot list the archive");
    return false;
  }
  if (!ParseListing(listed.output, members)) {
    *end = Fail(ctx, archive.dos + ": arc's listing of the archive is not readable");
    return false;
  }
  return true;
}

bool TestWithArc(JobContext& ctx, const ArchivePath& archive, bool echo, TestReport* report, JobEnd* end) {
  // The exit code is left aside, because 256 errors would give 0. A true result means that arc ran
  // to its end, so callers must still look at the verdict.
  ArcOutcome tested = RunArc(ArcRun{{"tw", archive.host}, "", "", echo});
  if (tested.spawn_error != 0 || tested.signal != 0) {
    *end = FailedRun(ctx, tested, archive.dos + ": cannot test the archive");
    return false;
  }
  *report = JudgeTest(tested.output);
  return true;
}

}  // namespace adapters
