// -x: the archive comment from the first line of standard input.
#include <cstdio>

#include "arcfmt/archive/writer.h"
#include "archivers/archive_index.h"
#include "archivers/archive_name.h"
#include "archivers/jobs.h"
#include "archivers/rewrite.h"
#include "machine/shown_text.h"

namespace archivers {

namespace {

/// The first line of standard input (DOS handle 0) without its line end;
/// false when the input holds no line at all or cannot be read.
bool ReadFirstLine(machine::Dos& dos, std::string* line, machine::Word* error) {
  line->clear();
  bool any = false;
  while (line->size() <= 4096) {
    char c = 0;
    machine::Word done = 0;
    *error = dos.Read(0, &c, 1, &done);
    if (*error != machine::kOk) return false;
    if (done == 0 || c == '\n' || c == 0x1A) return any || c == '\n';
    any = true;
    if (c != '\r') *line += c;
  }
  return true;
}

}  // namespace

JobEnd CommentArchiveJob(JobContext& ctx, const Request& request) {
  std::string path = WithArcExtension(request.archive);
  std::string line;
  machine::Word err = machine::kOk;
  if (!ReadFirstLine(ctx.dos, &line, &err)) {
    if (err != machine::kOk) {
      return Fail(ctx, kExitFailed, path, "cannot read the comment from standard input: " + DosErrorText(err));
    }
    return Fail(ctx, kExitRefused, path, "no comment line on standard input; not changed");
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  if (line.size() > arcfmt::kCommentSize) {
    return Fail(ctx, kExitRefused, path,
                "the comment has " + std::to_string(line.size()) + " characters; an archive comment holds at most " +
                    std::to_string(arcfmt::kCommentSize) + "; not changed");
  }
  JobEnd end;
  if (!MayRewrite(ctx, path, &end)) return end;
  OpenArchive archive(ctx.dos, /*to_rewrite=*/true);
  ArchiveIndex index;
  if (!ReadSoundArchive(ctx, path, &archive, &index, &end)) return end;
  arcfmt::Comments comments = index.comments;
  if (line.empty()) {
    comments.archive_record.reset();
  } else if (!comments.SetArchiveComment(line)) {
    return Fail(ctx, kExitRefused, path, "the comment cannot be stored; not changed");
  }
  FillArchive fill = [&](arcfmt::ArchiveWriter& writer) -> arcfmt::Status {
    arcfmt::ArchiveReader reader(archive.file());
    while (true) {
      arcfmt::Entry entry;
      if (arcfmt::Status s = reader.Next(&entry); !s.ok()) return s;
      if (entry.end) return {};
      if (arcfmt::Status s = writer.CopyEntry(reader); !s.ok()) return s;
    }
  };
  end = Rewrite(ctx, path, fill, comments, &archive, static_cast<int>(index.MemberNames().size()));
  if (end.status == kExitDone) std::printf("Comment of %s: %s\n", path.c_str(), machine::ShownText(line).c_str());
  return end;
}

}  // namespace archivers
