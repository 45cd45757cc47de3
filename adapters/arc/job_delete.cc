// -d: deleting members chosen by DOS patterns.
#include <algorithm>
#include <cstdio>

#include "adapters/arc/job_support.h"
#include "adapters/arc/member_select.h"
#include "adapters/arc/rewrite_guard.h"
#include "machine/dos_names.h"

namespace adapters {

// Lists the members, picks those that match, has arc delete them by exact name, then lists again
// to compare. The checks that can refuse the job come before the guard is opened and arc changes
// anything.
JobEnd DeleteMembers(JobContext& ctx, const Request& request) {
  ArchivePath archive;
  JobEnd end;
  if (!FindArchive(ctx, request, true, &archive, &end)) return end;
  if (RefuseReadOnly(ctx, archive, &end)) return end;
  std::vector<Member> listed;
  if (!ListMembers(ctx, archive, &listed, &end)) return end;
  std::vector<std::string> names = NamesOf(listed);
  std::vector<std::string> chosen = SelectByPatterns(names, request.operands);
  // Matching nothing is not treated as a failure, and arc is not started with an empty list of
  // names.
  if (chosen.empty()) {
    std::printf("No member of %s matches; archive unchanged\n", archive.dos.c_str());
    return JobEnd{};
  }
  for (const std::string& name : chosen) {
    // arc would take such a name as a pattern of its own.
    if (machine::HasWildcard(name)) return Fail(ctx, archive.dos + ": member \"" + name + "\" cannot be named to arc");
  }

  RewriteGuard guard(ctx.dos, archive);
  std::string error;
  if (!guard.Open(&error)) return Fail(ctx, error);
  std::vector<std::string> args = {"dw", archive.host};
  args.insert(args.end(), chosen.begin(), chosen.end());
  ArcOutcome deleted = RunArc(ArcRun{args, "", guard.work_dir(), true});
  // This comes before the outcome is examined, so it also happens when arc failed.
  guard.AfterRewrite();
  if (!deleted.ran_clean()) return FailedRun(ctx, deleted, archive.dos + ": deleting failed");

  // The new listing replaces the old one in listed; names still holds the copies made before
  // deleting.
  if (!ListMembers(ctx, archive, &listed, &end)) return end;
  std::vector<std::string> left = NamesOf(listed);
  // With A, B, C listed and B chosen, exactly A, C must remain, in that order.
  std::vector<std::string> expected;
  for (const std::string& name : names) {
    if (std::find(chosen.begin(), chosen.end(), name) == chosen.end()) expected.push_back(name);
  }
  if (left != expected) return Fail(ctx, archive.dos + ": arc did not delete exactly the chosen members");
  return JobEnd{};
}

}  // namespace adapters
