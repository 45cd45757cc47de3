#include "archivers/archive_index.h"

namespace archivers {

machine::Word OpenArchive::Open(std::string_view path) {
  Close();
  seen_known_ = false;
  machine::Word err = dos_.Open(path, to_rewrite_ ? machine::kOpenReadWrite : machine::kOpenRead, &handle_);
  if (err != machine::kOk) return err;
  open_ = true;
  // Looked at once open, not before: opening for writing may itself make
  // the host file anew (a file of a lower overlay layer is copied up).
  seen_known_ = to_rewrite_ && dos_.GetHostIdentity(path, &seen_) == machine::kOk;
  // What the caller checked counts, not what this open found: a change
  // between that check and this open is another program's as well.
  if (to_rewrite_ && expected_) {
    seen_ = *expected_;
    seen_known_ = true;
  }
  path_ = std::string(path);
  file_.Attach(handle_);
  return file_.Measure();
}

void OpenArchive::Close() {
  if (!open_) return;
  open_ = false;
  dos_.Close(handle_);
}

bool OpenArchive::ChangedSinceOpen() const {
  if (!seen_known_) return false;
  machine::HostIdentity now;
  return dos_.GetHostIdentity(path_, &now) != machine::kOk || !machine::Unchanged(now, seen_);
}

std::vector<std::string> ArchiveIndex::MemberNames() const {
  std::vector<std::string> names;
  for (const arcfmt::Entry& e : entries) {
    if (!e.info) names.push_back(e.header.Name());
  }
  return names;
}

const IndexedEntry* ArchiveIndex::SubdirectoryOf(std::string_view name) const {
  const std::string upper = arcfmt::UpperName(name);
  for (const IndexedEntry& e : entries) {
    if (!e.subdir) continue;
    const std::string folder = arcfmt::UpperName(e.header.Name());
    if (upper == folder || upper.rfind(folder + "\\", 0) == 0) return &e;
  }
  return nullptr;
}

arcfmt::Status IndexArchive(arcfmt::RandomAccessFile& file, bool test, ArchiveIndex* index,
                            const MemberCheck& check) {
  index->start = arcfmt::FindArchiveStart(file);
  arcfmt::ArchiveReader reader(file, index->start.offset);
  index->entries.clear();
  while (true) {
    arcfmt::Entry entry;
    arcfmt::Status s = reader.Next(&entry);
    if (!s.ok()) return s;
    if (entry.end) break;
    if (entry.info) {
      if (check || test) s = reader.Test();
    } else if (check) {
      s = check(reader, entry);
    } else if (test) {
      s = reader.Test();
    }
    if (!s.ok()) return s;
    index->entries.push_back(IndexedEntry{entry, std::nullopt});
  }
  arcfmt::Status s = reader.ReadComments(&index->comments);
  std::size_t member = 0;
  for (IndexedEntry& e : index->entries) {
    if (e.info) continue;
    if (member < index->comments.file_records.size()) e.comment = index->comments.file_records[member];
    ++member;
  }
  return s;
}

std::string StubText(const arcfmt::ArchiveStart& start) {
  const std::string bytes = std::to_string(start.offset) + "-byte ";
  switch (start.stub) {
    case arcfmt::Stub::kNone:
      break;
    case arcfmt::Stub::kExe:
      return "a " + bytes + "DOS program (MZ header) comes before the archive";
    case arcfmt::Stub::kCom:
      return "a " + bytes + "program comes before the archive";
  }
  return "";
}

JobEnd OpenFailed(const JobContext& ctx, const std::string& path, machine::Word error) {
  if (error == machine::kFileNotFound || error == machine::kPathNotFound) {
    return Fail(ctx, kExitFailed, path, "archive not found");
  }
  // No size or offset of the format reaches past 4 GiB - 1: not an archive it can hold, and not damage.
  if (error == machine::kFileTooLarge) {
    return Fail(ctx, kExitRefused, path, "too large for an ARC archive (more than 4 GiB - 1 bytes); not read");
  }
  return Fail(ctx, kExitFailed, path, "cannot be opened: " + DosErrorText(error));
}

bool ReadSoundArchive(const JobContext& ctx, const std::string& path, OpenArchive* archive, ArchiveIndex* index,
                      JobEnd* end, const MemberCheck& check) {
  if (machine::Word err = archive->Open(path); err != machine::kOk) {
    *end = OpenFailed(ctx, path, err);
    return false;
  }
  // The stub of a self-extracting archive is a program: rewriting the
  // archive behind it is not ours to do, so it is refused before anything
  // is decoded.
  if (archive->to_rewrite()) {
    if (arcfmt::ArchiveStart start = arcfmt::FindArchiveStart(archive->file()); start.stub != arcfmt::Stub::kNone) {
      *end = Fail(ctx, kExitRefused, path, "is a self-extracting archive: " + StubText(start) +
                                                      ", a program that is not ours to rewrite; not changed");
      return false;
    }
  }
  arcfmt::Status s = IndexArchive(archive->file(), true, index, check);
  if (s.ok()) return true;
  if (s.error == arcfmt::Error::kReadFailed) {
    *end = Fail(ctx, kExitFailed, path, "cannot be read: " + DosErrorText(archive->file().error()));
  } else {
    *end = Fail(ctx, StatusFor(s), path, s.Message() + "; nothing changed");
  }
  return false;
}

}  // namespace archivers
