// -d: deleting the members that DOS patterns choose.
#include <cstdio>
#include <set>

#include "arcfmt/archive/writer.h"
#include "archivers/archive_index.h"
#include "archivers/archive_name.h"
#include "archivers/jobs.h"
#include "archivers/member_names.h"
#include "archivers/rewrite.h"
#include "archivers/rewrite_steps.h"

namespace archivers {

JobEnd DeleteMembersJob(JobContext& ctx, const Request& request) {
  std::string path = WithArcExtension(request.archive);
  JobEnd end;
  if (!MayRewrite(ctx, path, &end)) return end;
  OpenArchive archive(ctx.dos, /*to_rewrite=*/true);
  ArchiveIndex index;
  if (!ReadSoundArchive(ctx, path, &archive, &index, &end)) return end;
  std::vector<std::string> names = index.MemberNames();
  std::vector<std::string> chosen = SelectByPatterns(names, request.operands);
  if (chosen.empty()) {
    std::printf("No member of %s matches; it is unchanged\n", path.c_str());
    return JobEnd{};
  }
  std::set<std::string> gone(chosen.begin(), chosen.end());

  const std::vector<Step> kept =
      KeepSteps(index.entries, [&gone](const IndexedEntry& e) { return e.info || gone.count(e.header.Name()) == 0; });
  int deleted = 0;
  FillArchive fill = [&](arcfmt::ArchiveWriter& writer) -> arcfmt::Status {
    deleted = 0;
    arcfmt::ArchiveReader reader(archive.file());
    while (true) {
      arcfmt::Entry entry;
      if (arcfmt::Status s = reader.Next(&entry); !s.ok()) return s;
      if (entry.end) return {};
      if (!entry.info && gone.count(entry.header.Name()) != 0) {
        std::printf("  %-12s  deleted\n", entry.header.Name().c_str());
        ++deleted;
        continue;
      }
      if (arcfmt::Status s = writer.CopyEntry(reader); !s.ok()) return s;
    }
  };
  end = Rewrite(ctx, path, fill, CommentsAfter(index.comments, kept), &archive, MemberCount(kept));
  // The member lines alone do not say which archive they were taken from.
  if (end.status == kExitDone) std::printf("%d member(s) deleted from %s\n", deleted, path.c_str());
  return end;
}

}  // namespace archivers
