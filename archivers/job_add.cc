// -a: adding or replacing the files that DOS specs name.
//
// The files are found as a DOS search finds them (no hidden or system files,
// no directories) and stored under their names in upper case. A member of
// the same name in any case is replaced where it stands; new members go in
// name order among the others. Each member takes the smallest method, and a
// member whose file is unchanged (same bytes, date and time) keeps its
// stored bytes unless the new ones would be smaller, so re-packing an
// archive never makes it larger.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "arcfmt/archive/member_codec.h"
#include "arcfmt/archive/writer.h"
#include "archivers/archive_index.h"
#include "archivers/archive_name.h"
#include "archivers/expected_archive.h"
#include "archivers/jobs.h"
#include "archivers/rewrite.h"
#include "machine/dos_names.h"

namespace archivers {

namespace {

/// One file to add.
struct Addition {
  std::string member;  ///< its name in the archive (upper case)
  std::string path;    ///< its DOS path
  int old_entry = -1;  ///< the index of the member it replaces, or -1
  bool same = false;   ///< its content is that member's
  machine::DosStamp stamp;
  int method = arcfmt::kBest;
  bool keep = false;  ///< the old member's stored bytes are kept
};

/// A file opened for reading, closed when the object goes.
class InputFile {
 public:
  explicit InputFile(machine::Dos& dos) : dos_(dos) {}
  ~InputFile() {
    if (open_) dos_.Close(handle_);
  }
  machine::Word Open(const std::string& path) {
    machine::Word err = dos_.Open(path, machine::kOpenRead, &handle_);
    open_ = err == machine::kOk;
    return err;
  }
  machine::Word handle() const { return handle_; }

 private:
  machine::Dos& dos_;
  machine::Word handle_ = 0;
  bool open_ = false;
};

/// Compares what it is given with a file, byte for byte.
class CompareSink : public arcfmt::ByteSink {
 public:
  explicit CompareSink(arcfmt::ByteSource& file) : file_(file) {}
  bool Put(const std::uint8_t* data, std::size_t n) override {
    while (equal_ && n > 0) {
      std::uint8_t buffer[8192];
      std::size_t want = std::min(n, sizeof buffer);
      std::size_t got = file_.Get(buffer, want);
      if (got == 0 || std::memcmp(buffer, data, got) != 0) equal_ = false;
      data += got;
      n -= got;
    }
    return true;
  }
  /// True when every byte was equal and the file has no more.
  bool Equal() {
    std::uint8_t extra;
    return equal_ && file_.Get(&extra, 1) == 0 && !file_.failed();
  }

 private:
  arcfmt::ByteSource& file_;
  bool equal_ = true;
};

bool SameHostFile(machine::Dos& dos, const std::string& a, const machine::HostIdentity& b) {
  machine::HostIdentity id;
  return dos.GetHostIdentity(a, &id) == machine::kOk && id.SameFile(b);
}

/// The files the specs name, in name order, each once, never the archive.
bool CollectFiles(JobContext& ctx, const Request& request, const std::string& archive,
                  std::vector<Addition>* files, JobEnd* end) {
  machine::HostIdentity archive_id;
  bool archive_there = ctx.dos.GetHostIdentity(archive, &archive_id) == machine::kOk;
  std::map<std::string, std::string> by_member;
  for (const std::string& operand : request.operands) {
    std::string dir = DirectoryPart(operand);
    machine::SearchRecord rec;
    machine::Word err = ctx.dos.FindFirst(operand, machine::kAttrNormal, &rec);
    for (; err == machine::kOk; err = ctx.dos.FindNext(&rec)) {
      if ((rec.attr & (machine::kAttrDirectory | machine::kAttrVolume)) != 0) continue;
      Addition file;
      file.member = arcfmt::UpperName(rec.name);
      file.path = dir + rec.name;
      if (archive_there && SameHostFile(ctx.dos, file.path, archive_id)) continue;
      if (!arcfmt::IsDosName(file.member)) {
        *end = Fail(ctx, kExitRefused, archive, file.path + " is not a DOS 8.3 name and cannot be a member; nothing changed");
        return false;
      }
      auto [it, fresh] = by_member.emplace(file.member, file.path);
      if (fresh) {
        files->push_back(file);
      } else if (it->second != file.path) {
        *end = Fail(ctx, kExitRefused, archive,
                    file.path + " and " + it->second + " would both be member " + file.member + "; nothing changed");
        return false;
      }
    }
    if (err != machine::kNoMoreFiles && err != machine::kFileNotFound) {
      *end = Fail(ctx, kExitFailed, archive, operand + ": " + DosErrorText(err) + "; nothing changed");
      return false;
    }
  }
  std::sort(files->begin(), files->end(), [](const Addition& a, const Addition& b) { return a.member < b.member; });
  return true;
}

/// Creates a missing archive holding only the end entry, so that it is
/// then replaced as any other.
bool CreateEmptyArchive(JobContext& ctx, const std::string& path, JobEnd* end) {
  machine::Word handle = 0;
  machine::Word err = ctx.dos.Create(path, machine::kAttrNormal, &handle);
  if (err != machine::kOk) {
    *end = Fail(ctx, kExitFailed, path, "cannot create the archive: " + DosErrorText(err));
    return false;
  }
  const std::uint8_t end_entry[2] = {arcfmt::kMarker, arcfmt::kEnd};
  machine::Word done = 0;
  err = ctx.dos.Write(handle, end_entry, 2, &done);
  if (err == machine::kOk && done != 2) err = machine::kAccessDenied;
  machine::Word close_err = ctx.dos.Close(handle);
  if (err == machine::kOk && close_err == machine::kOk) return true;
  ctx.dos.Delete(path);
  *end = Fail(ctx, kExitFailed, path,
              "cannot create the archive: " + (done != 2 && err == machine::kAccessDenied ? std::string("disk full")
                                                                                          : DosErrorText(err ? err : close_err)));
  return false;
}

/// Sizes every method over the file and decides how it is stored.
bool PlanAddition(JobContext& ctx, const std::string& archive, const ArchiveIndex& index, Addition* file,
                  JobEnd* end) {
  InputFile in(ctx.dos);
  if (machine::Word err = in.Open(file->path); err != machine::kOk) {
    *end = Fail(ctx, kExitFailed, archive, "cannot read " + file->path + ": " + DosErrorText(err) + "; nothing changed");
    return false;
  }
  if (machine::Word err = ctx.dos.GetStamp(in.handle(), &file->stamp); err != machine::kOk) {
    *end = Fail(ctx, kExitFailed, archive, "cannot read the date of " + file->path + "; nothing changed");
    return false;
  }
  DosSource source(ctx.dos, in.handle());
  arcfmt::MethodSizes sizes;
  if (arcfmt::Status s = arcfmt::SizeMethods(source, &sizes); !s.ok() || source.failed()) {
    *end = Fail(ctx, kExitFailed, archive, "cannot read " + file->path + ": " + DosErrorText(source.error()) +
                                               "; nothing changed");
    return false;
  }
  file->method = arcfmt::SmallestMethod(sizes);
  if (file->old_entry >= 0 && file->same) {
    const arcfmt::EntryHeader& old = index.entries[file->old_entry].header;
    file->keep = old.date == file->stamp.date && old.time == file->stamp.time &&
                 sizes.size[file->method] >= old.compressed_size;
  }
  return true;
}

/// Copies the reader's current member as stored, under name (its upper-case
/// form) when the stored name differs, as an old archive's lower-case name does.
arcfmt::Status KeepMember(arcfmt::ArchiveWriter& writer, arcfmt::ArchiveReader& reader,
                          const std::string& name) {
  if (reader.entry().header.Name() == name) return writer.CopyEntry(reader);
  arcfmt::EntryHeader header = reader.entry().header;
  header.SetName(name);
  return writer.CopyEntryAs(reader, header);
}

/// Writes a new member from the file.
arcfmt::Status AddFromFile(machine::Dos& dos, arcfmt::ArchiveWriter& writer, const Addition& file) {
  InputFile in(dos);
  if (machine::Word err = in.Open(file.path); err != machine::kOk) {
    arcfmt::Status s = arcfmt::MakeError(arcfmt::Error::kReadFailed, file.member);
    s.detail = file.path + ": " + DosErrorText(err);
    return s;
  }
  DosSource source(dos, in.handle());
  arcfmt::MemberInfo info{file.member, file.stamp.date, file.stamp.time};
  arcfmt::Status s = writer.AddMember(info, source, file.method);
  if (!s.ok() && source.failed() && s.detail.empty()) s.detail = file.path + ": " + DosErrorText(source.error());
  return s;
}

const std::string kBlankComment(arcfmt::kCommentSize, ' ');

}  // namespace

JobEnd AddFilesJob(JobContext& ctx, const Request& request) {
  std::string path = WithArcExtension(request.archive);
  std::vector<Addition> files;
  JobEnd end;
  if (!CollectFiles(ctx, request, path, &files, &end)) return end;
  if (files.empty()) {
    std::printf("Nothing to add to %s; it is unchanged\n", path.c_str());
    return JobEnd{};
  }

  std::optional<machine::HostIdentity> expected;
  if (!ReadExpectedArchive(ctx, path, &expected, &end)) return end;
  bool created = false;
  machine::Word attr = 0;
  machine::Word err = ctx.dos.GetAttributes(path, &attr);
  if (err == machine::kFileNotFound) {
    if (expected) return ChangedByAnother(ctx, path);  // removed since the caller checked it
    if (!CreateEmptyArchive(ctx, path, &end)) return end;
    created = true;
  } else if (!MayRewrite(ctx, path, &end)) {
    return end;
  }
  std::map<std::string, std::size_t> by_member;
  for (std::size_t i = 0; i < files.size(); ++i) by_member[files[i].member] = i;
  OpenArchive archive(ctx.dos, /*to_rewrite=*/true);
  if (expected) archive.Expect(*expected);
  // The empty archive made here goes again, unless another program has
  // written it since: what it holds then is that program's.
  auto fail_created = [&](JobEnd e) {
    if (created && !archive.ChangedSinceOpen()) ctx.dos.Delete(path);
    return e;
  };
  ArchiveIndex index;
  // The archive is tested whole; a member to be replaced is compared with
  // its file on the way. An entry's index is the count of entries before it.
  MemberCheck check = [&](arcfmt::ArchiveReader& reader, const arcfmt::Entry& entry) {
    auto it = by_member.find(arcfmt::UpperName(entry.header.Name()));
    if (it == by_member.end() || files[it->second].old_entry >= 0) return reader.Test();
    Addition& file = files[it->second];
    file.old_entry = static_cast<int>(index.entries.size());
    InputFile in(ctx.dos);
    if (in.Open(file.path) != machine::kOk) return reader.Test();
    DosSource source(ctx.dos, in.handle());
    CompareSink compare(source);
    arcfmt::Status s = reader.Extract(compare);
    file.same = s.ok() && compare.Equal();
    return s;
  };
  if (!ReadSoundArchive(ctx, path, &archive, &index, &end, check)) return fail_created(end);
  for (Addition& file : files) {
    if (!PlanAddition(ctx, path, index, &file, &end)) return fail_created(end);
  }

  // The new order: every old entry in place (a second member of a replaced
  // name, in another case, dropped), new members in name order before the
  // first member whose name sorts after theirs.
  struct Step {
    int entry = -1;       ///< an old entry, copied or replaced
    int file = -1;        ///< the file that replaces it or is added
    std::string record;   ///< its file comment
  };
  std::vector<Step> plan;
  std::map<int, std::vector<std::string>> also_replaced;  // file -> the further members of its name
  std::size_t next_new = 0;
  auto place_new_before = [&](const std::string* name) {
    for (; next_new < files.size(); ++next_new) {
      if (files[next_new].old_entry >= 0) continue;
      if (name != nullptr && !(files[next_new].member < *name)) break;
      plan.push_back(Step{-1, static_cast<int>(next_new), kBlankComment});
    }
  };
  std::size_t member = 0;
  for (std::size_t i = 0; i < index.entries.size(); ++i) {
    const arcfmt::Entry& entry = index.entries[i];
    if (entry.info) {
      plan.push_back(Step{static_cast<int>(i), -1, ""});
      continue;
    }
    std::string record = member < index.comments.file_records.size() ? index.comments.file_records[member]
                                                                      : kBlankComment;
    ++member;
    std::string name = arcfmt::UpperName(entry.header.Name());
    place_new_before(&name);
    auto it = by_member.find(name);
    if (it == by_member.end()) {
      plan.push_back(Step{static_cast<int>(i), -1, record});
    } else if (files[it->second].old_entry == static_cast<int>(i)) {
      plan.push_back(Step{static_cast<int>(i), static_cast<int>(it->second), record});
    } else {
      also_replaced[static_cast<int>(it->second)].push_back(entry.header.Name());
    }
  }
  place_new_before(nullptr);

  arcfmt::Comments comments = index.comments;
  if (!comments.file_records.empty()) {
    comments.file_records.clear();
    for (const Step& step : plan) {
      if (step.entry < 0 || !index.entries[step.entry].info) comments.file_records.push_back(step.record);
    }
  }
  FillArchive fill = [&](arcfmt::ArchiveWriter& writer) -> arcfmt::Status {
    arcfmt::ArchiveReader reader(archive.file());
    int at = -1;  // the entry the reader stands on
    for (const Step& step : plan) {
      if (step.entry >= 0) {
        while (at < step.entry) {
          arcfmt::Entry entry;
          if (arcfmt::Status s = reader.Next(&entry); !s.ok()) return s;
          if (entry.end) return arcfmt::MakeError(arcfmt::Error::kNoEndEntry);
          ++at;
        }
      }
      if (step.file < 0) {
        if (arcfmt::Status s = writer.CopyEntry(reader); !s.ok()) return s;
        continue;
      }
      const Addition& file = files[step.file];
      bool keep = step.entry >= 0 && file.keep;
      arcfmt::Status s = keep ? KeepMember(writer, reader, file.member) : AddFromFile(ctx.dos, writer, file);
      if (!s.ok()) return s;
      std::printf("  %-12s  %s\n", file.member.c_str(),
                  step.entry < 0 ? "added" : keep ? "kept" : "replaced");
      // A second member of the name goes too: listed, so that none goes unseen.
      if (auto more = also_replaced.find(step.file); more != also_replaced.end()) {
        for (const std::string& name : more->second) std::printf("  %-12s  replaced\n", name.c_str());
      }
    }
    return {};
  };
  int members = 0;
  for (const Step& step : plan) members += step.entry < 0 || !index.entries[step.entry].info ? 1 : 0;
  end = Rewrite(ctx, path, fill, comments, &archive, members);
  if (end.status != kExitDone) return fail_created(end);
  return end;
}

}  // namespace archivers
