// -a: adding or replacing the files that DOS patterns name.
//
// The files are found as a DOS search finds them (no hidden or system files,
// no directories) and stored under their names in upper case. A member of
// the same name in any case is replaced where it stands; new members go in
// name order among the others. Each member takes the smallest method, and a
// member whose file is unchanged (same bytes, date and time) keeps its
// stored bytes unless the new ones would be smaller, so re-packing an
// archive never makes it larger.
//
// Each file is read once to prepare its member (its sizes and the chosen
// method's bytes, held within the store's fixed budget) before the new
// archive is begun, and the member is then written from what was prepared;
// a file compared with the member it replaces is read once more for that.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "arcfmt/archive/prepare.h"
#include "arcfmt/archive/writer.h"
#include "archivers/archive_index.h"
#include "archivers/archive_name.h"
#include "archivers/expected_archive.h"
#include "archivers/jobs.h"
#include "archivers/rewrite.h"
#include "archivers/rewrite_steps.h"
#include "machine/dos_names.h"
#include "machine/shown_text.h"

namespace archivers {

namespace {

/// One file to add.
struct Addition {
  std::string member;  ///< its name in the archive (upper case)
  std::string path;    ///< its DOS path
  bool same = false;   ///< its content is that of the member it replaces
  bool keep = false;   ///< that member's stored bytes are kept
  machine::DosStamp stamp;
  arcfmt::PreparedMember prepared;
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

/// The files the patterns name, in name order, each once, never the archive.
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
        files->push_back(std::move(file));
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
  if (err == machine::kOk && done != 2) err = machine::kDiskFull;  // a short write: no room left
  machine::Word close_err = ctx.dos.Close(handle);
  if (err == machine::kOk && close_err == machine::kOk) return true;
  ctx.dos.Delete(path);
  *end = Fail(ctx, kExitFailed, path, "cannot create the archive: " + DosErrorText(err ? err : close_err));
  return false;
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

/// Writes a new member as it was prepared: its held bytes, or the file
/// encoded again when they found no room.
arcfmt::Status WriteAddition(machine::Dos& dos, arcfmt::ArchiveWriter& writer, const Addition& file) {
  if (file.prepared.held.ok()) return writer.AddPrepared(file.prepared, nullptr);
  InputFile in(dos);
  if (machine::Word err = in.Open(file.path); err != machine::kOk) {
    arcfmt::Status s = arcfmt::MakeError(arcfmt::Error::kReadFailed, file.member);
    s.detail = file.path + ": " + DosErrorText(err);
    return s;
  }
  DosSource source(dos, in.handle());
  arcfmt::Status s = writer.AddPrepared(file.prepared, &source);
  if (!s.ok() && source.failed() && s.detail.empty()) s.detail = file.path + ": " + DosErrorText(source.error());
  return s;
}

/// Checks every member of the archive as it is read: the first member of a
/// file's name (in any case) is compared with that file, the others tested.
class CompareReplaced {
 public:
  CompareReplaced(machine::Dos& dos, std::vector<Addition>& files) : dos_(dos), files_(files) {
    for (std::size_t i = 0; i < files.size(); ++i) unseen_[files[i].member] = i;
  }
  arcfmt::Status operator()(arcfmt::ArchiveReader& reader, const arcfmt::Entry& entry) {
    auto it = unseen_.find(arcfmt::UpperName(entry.header.Name()));
    if (it == unseen_.end()) return reader.Test();
    Addition& file = files_[it->second];
    unseen_.erase(it);
    InputFile in(dos_);
    if (in.Open(file.path) != machine::kOk) return reader.Test();
    DosSource source(dos_, in.handle());
    CompareSink compare(source);
    arcfmt::Status s = reader.Extract(compare);
    file.same = s.ok() && compare.Equal();
    return s;
  }

 private:
  machine::Dos& dos_;
  std::vector<Addition>& files_;
  std::map<std::string, std::size_t> unseen_;  ///< the files no member was compared with yet
};

/// One run of -a: the files, the archive, and the steps from the old archive to the new one.
class AddJob {
 public:
  AddJob(JobContext& ctx, const Request& request)
      : ctx_(ctx), request_(request), path_(WithArcExtension(request.archive)), archive_(ctx.dos, /*to_rewrite=*/true) {}
  JobEnd Run();

 private:
  bool Prepare(Addition* file, const IndexedEntry* old, JobEnd* end);
  arcfmt::Status Fill(arcfmt::ArchiveWriter& writer);
  /// The empty archive made here goes again, unless another program has
  /// written it since: what it holds then is that program's.
  JobEnd Failed(JobEnd end) {
    if (created_ && !archive_.ChangedSinceOpen()) ctx_.dos.Delete(path_);
    return end;
  }

  JobContext& ctx_;
  const Request& request_;
  std::string path_;
  // The held bytes of the files' members live in the store: it goes last.
  arcfmt::CandidateStore store_;
  std::vector<Addition> files_;
  OpenArchive archive_;
  ArchiveIndex index_;
  std::vector<Step> steps_;
  bool created_ = false;
};

/// Reads the file once: its date, and its member prepared for writing. The
/// member it replaces (old, when not null) is kept when the file holds its
/// content, date and time and would not be stored smaller.
bool AddJob::Prepare(Addition* file, const IndexedEntry* old, JobEnd* end) {
  InputFile in(ctx_.dos);
  if (machine::Word err = in.Open(file->path); err != machine::kOk) {
    // A file no ARC member can hold is refused as the request it is, not as a failure to read it.
    *end = Fail(ctx_, err == machine::kFileTooLarge ? kExitRefused : kExitFailed, path_,
                "cannot read " + file->path + ": " + DosErrorText(err) + "; nothing changed");
    return false;
  }
  if (machine::Word err = ctx_.dos.GetStamp(in.handle(), &file->stamp); err != machine::kOk) {
    *end = Fail(ctx_, kExitFailed, path_, "cannot read the date of " + file->path + "; nothing changed");
    return false;
  }
  DosSource source(ctx_.dos, in.handle());
  arcfmt::MemberInfo info{file->member, file->stamp.date, file->stamp.time};
  arcfmt::Status s = arcfmt::PrepareMember(info, source, arcfmt::kBest, store_, &file->prepared);
  if (s.error == arcfmt::Error::kBadArgument) {
    *end = Fail(ctx_, StatusFor(s), path_, s.Message() + "; nothing changed");
    return false;
  }
  if (!s.ok() || source.failed()) {
    *end = Fail(ctx_, kExitFailed, path_,
                "cannot read " + file->path + ": " + DosErrorText(source.error()) + "; nothing changed");
    return false;
  }
  if (old != nullptr && file->same) {
    file->keep = old->header.date == file->stamp.date && old->header.time == file->stamp.time &&
                 file->prepared.header.compressed_size >= old->header.compressed_size;
  }
  if (file->keep) file->prepared.held.Release();
  return true;
}

arcfmt::Status AddJob::Fill(arcfmt::ArchiveWriter& writer) {
  arcfmt::ArchiveReader reader(archive_.file());
  int at = -1;  // the entry the reader stands on
  for (const Step& step : steps_) {
    while (at < step.entry) {
      arcfmt::Entry entry;
      if (arcfmt::Status s = reader.Next(&entry); !s.ok()) return s;
      if (entry.end) return arcfmt::MakeError(arcfmt::Error::kNoEndEntry);
      ++at;
    }
    if (step.kind == Step::Kind::kCopy) {
      if (arcfmt::Status s = writer.CopyEntry(reader); !s.ok()) return s;
      continue;
    }
    const Addition& file = files_[step.file];
    const bool keep = step.kind == Step::Kind::kReplace && file.keep;
    arcfmt::Status s = keep ? KeepMember(writer, reader, file.member) : WriteAddition(ctx_.dos, writer, file);
    if (!s.ok()) return s;
    std::printf("  %-12s  %s\n", machine::ShownText(file.member).c_str(),
                step.kind == Step::Kind::kAdd ? "added" : keep ? "kept" : "replaced");
    // A second member of the name goes too: listed, so that none goes unseen.
    for (const std::string& name : step.also_replaced) std::printf("  %-12s  replaced\n", machine::ShownText(name).c_str());
  }
  return {};
}

JobEnd AddJob::Run() {
  JobEnd end;
  if (!CollectFiles(ctx_, request_, path_, &files_, &end)) return end;
  if (files_.empty()) {
    std::printf("Nothing to add to %s; it is unchanged\n", path_.c_str());
    return JobEnd{};
  }
  std::optional<machine::HostIdentity> expected;
  if (!ReadExpectedArchive(ctx_, path_, &expected, &end)) return end;
  if (expected) archive_.Expect(*expected);
  machine::Word attr = 0;
  if (ctx_.dos.GetAttributes(path_, &attr) == machine::kFileNotFound) {
    if (expected) return ChangedByAnother(ctx_, path_);  // removed since the caller checked it
    if (!CreateEmptyArchive(ctx_, path_, &end)) return end;
    created_ = true;
  } else if (!MayRewrite(ctx_, path_, &end)) {
    return end;
  }
  // The archive is tested whole; a member to be replaced is compared with
  // its file on the way.
  if (!ReadSoundArchive(ctx_, path_, &archive_, &index_, &end, CompareReplaced(ctx_.dos, files_))) return Failed(end);
  for (const Addition& file : files_) {
    if (const IndexedEntry* dir = index_.SubdirectoryOf(file.member)) {
      return Fail(ctx_, kExitRefused, path_,
                  file.path + " would take the name of the subdirectory entry " + machine::ShownText(dir->header.Name()) +
                      ", which is kept as it is; nothing changed");
    }
  }
  std::vector<std::string> members;
  for (const Addition& file : files_) members.push_back(file.member);
  steps_ = AddSteps(index_.entries, members, !index_.comments.file_records.empty());
  std::vector<const IndexedEntry*> replaced(files_.size(), nullptr);
  for (const Step& step : steps_)
    if (step.kind == Step::Kind::kReplace) replaced[step.file] = &index_.entries[step.entry];
  for (std::size_t f = 0; f < files_.size(); ++f) {
    if (!Prepare(&files_[f], replaced[f], &end)) return Failed(end);
  }
  end = Rewrite(ctx_, path_, [this](arcfmt::ArchiveWriter& writer) { return Fill(writer); },
                CommentsAfter(index_, steps_), &archive_, MemberCount(steps_));
  if (end.status != kExitDone) return Failed(end);
  return end;
}

}  // namespace

JobEnd AddFilesJob(JobContext& ctx, const Request& request) { return AddJob(ctx, request).Run(); }

}  // namespace archivers
