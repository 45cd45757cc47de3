// -d: deleting the members that DOS patterns choose.
#include <cstdio>
#include <set>

#include "arcfmt/archive/writer.h"
#include "archivers/archive_index.h"
#include "archivers/archive_name.h"
#include "archivers/jobs.h"
#include "archivers/member_names.h"
#include "archivers/rewrite.h"
#include "machine/shown_text.h"
#include "archivers/rewrite_steps.h"

namespace archivers {

namespace {

// The operands that name one member exactly: no "*" or "?" in their name part.
std::vector<std::string> ExactNames(const std::vector<std::string>& operands) {
  std::vector<std::string> exact;
  for (const std::string& operand : operands) {
    if (MemberPart(operand).find_first_of("*?") == std::string_view::npos) exact.push_back(operand);
  }
  return exact;
}

}  // namespace

JobEnd DeleteMembersJob(JobContext& ctx, const Request& request) {
  std::string path = WithArcExtension(request.archive);
  JobEnd end;
  if (!MayRewrite(ctx, path, &end)) return end;
  OpenArchive archive(ctx.dos, /*to_rewrite=*/true);
  ArchiveIndex index;
  if (!ReadSoundArchive(ctx, path, &archive, &index, &end)) return end;
  for (const std::string& operand : request.operands) {
    if (const IndexedEntry* dir = index.SubdirectoryOf(operand)) {
      return Fail(ctx, kExitRefused, path,
                  machine::ShownText(operand) + " names the subdirectory entry " + machine::ShownText(dir->header.Name()) +
                      " or a member inside it, which are kept as they are; not changed");
    }
  }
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
        std::printf("  %-12s  deleted\n", machine::ShownText(entry.header.Name()).c_str());
        ++deleted;
        continue;
      }
      if (arcfmt::Status s = writer.CopyEntry(reader); !s.ok()) return s;
    }
  };
  int left = 0;
  for (const std::string& name : names) left += gone.count(name) == 0 ? 1 : 0;
  // A pattern list that would take every member (every extension listed,
  // "*" with "*.?*") is far more often a mistake than a wish: an emptied
  // archive tests clean and looks kept. Only members named one by one may
  // empty it.
  std::vector<std::string> named = SelectByPatterns(names, ExactNames(request.operands));
  if (left == 0 && named.size() < gone.size()) {
    return Fail(ctx, kExitRefused, path,
                "the patterns would delete every member; not changed (name the members to empty it)");
  }
  end = Rewrite(ctx, path, fill, CommentsAfter(index, kept), &archive, MemberCount(kept));
  // The member lines alone do not say which archive they were taken from.
  if (end.status == kExitDone) std::printf("%d member(s) deleted from %s\n", deleted, path.c_str());
  return end;
}

}  // namespace archivers
