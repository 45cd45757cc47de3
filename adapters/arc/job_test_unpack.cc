// /T and -r: the unpacker's jobs.
#include <sys/stat.h>

#include "adapters/arc/job_support.h"
#include "adapters/arc/member_select.h"

namespace adapters {

namespace {

/// Done when the report is clean, else a failure that says what arc found.
JobEnd JudgeReport(JobContext& ctx, const ArchivePath& archive, const TestReport& report, std::string_view after) {
  switch (report.verdict) {
    case TestVerdict::kClean:
      return JobEnd{};
    case TestVerdict::kErrors:
      return Fail(ctx, archive.dos + ": " + std::to_string(report.errors) + " error(s) detected" + std::string(after));
    // Leaves the switch for the message below it, which a verdict outside the three cases would
    // reach as well.
    case TestVerdict::kUnreadable:
      break;
  }
  return Fail(ctx, archive.dos + ": arc cannot read it as an archive" + std::string(after));
}

}  // namespace

JobEnd TestArchive(JobContext& ctx, const Request& request) {
  ArchivePath archive;
  JobEnd end;
  // A helper that returns false has settled how the job ends, so end goes back unchanged.
  if (!FindArchive(ctx, request, true, &archive, &end)) return end;
  TestReport report;
  if (!TestWithArc(ctx, archive, true, &report, &end)) return end;
  return JudgeReport(ctx, archive, report, "");
}

JobEnd UnpackArchive(JobContext& ctx, const Request& request) {
  ArchivePath archive;
  JobEnd end;
  if (!FindArchive(ctx, request, true, &archive, &end)) return end;
  std::string dir, error;
  if (!ResolveDirectory(ctx.dos, request.operands.empty() ? "." : request.operands[0], &dir, &error)) {
    return Fail(ctx, error);
  }
  std::vector<Member> members;
  if (!ListMembers(ctx, archive, &members, &end)) return end;
  std::vector<std::string> names = NamesOf(members);
  // All names are checked before arc unpacks, since one run extracts the whole archive: a single
  // bad name, such as one with two dots, stops the job with nothing written.
  for (const std::string& name : names) {
    if (!IsSafeMemberName(name)) {
      return Fail(ctx, archive.dos + ": member \"" + name + "\" is no DOS name, nothing unpacked");
    }
  }
  // With its no-warning modifier arc unpacks damaged members without a word,
  // so the archive is tested first.
  TestReport report;
  if (!TestWithArc(ctx, archive, false, &report, &end)) return end;
  // The verdict is not clean here, so JudgeReport can only return a failure and the extraction
  // below is not reached.
  if (report.verdict != TestVerdict::kClean) return JudgeReport(ctx, archive, report, ", nothing unpacked");

  ArcOutcome unpacked = RunArc(ArcRun{{"xwo", archive.host}, dir, "", true});
  if (!unpacked.ran_clean()) return FailedRun(ctx, unpacked, archive.dos + ": unpacking failed");
  // A clean run is not taken as proof: each listed name must also be found in dir, spelled as the
  // listing has it. The first one absent fails the job, and what was unpacked stays.
  for (const std::string& name : names) {
    struct stat st;
    if (stat((dir + "/" + name).c_str(), &st) != 0) return Fail(ctx, archive.dos + ": " + name + " was not unpacked");
  }
  return JobEnd{};
}

}  // namespace adapters
