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

arcfmt::Status IndexArchive(arcfmt::RandomAccessFile& file, bool test, ArchiveIndex* index,
                            const MemberCheck& check) {
  arcfmt::ArchiveReader reader(file);
  index->entries.clear();
  while (true) {
    arcfmt::Entry entry;
    arcfmt::Status s = reader.Next(&entry);
    if (!s.ok()) return s;
    if (entry.end) break;
    if (!entry.info) {
      if (check) {
        s = check(reader, entry);
      } else if (test) {
        s = reader.Test();
      }
      if (!s.ok()) return s;
    }
    index->entries.push_back(entry);
  }
  return reader.ReadComments(&index->comments);
}

JobEnd OpenFailed(const JobContext& ctx, const std::string& path, machine::Word error) {
  if (error == machine::kFileNotFound || error == machine::kPathNotFound) {
    return Fail(ctx, kExitFailed, path, "archive not found");
  }
  return Fail(ctx, kExitFailed, path, "cannot be opened: " + DosErrorText(error));
}

bool ReadSoundArchive(const JobContext& ctx, const std::string& path, OpenArchive* archive, ArchiveIndex* index,
                      JobEnd* end, const MemberCheck& check) {
  if (machine::Word err = archive->Open(path); err != machine::kOk) {
    *end = OpenFailed(ctx, path, err);
    return false;
  }
  arcfmt::Status s = IndexArchive(archive->file(), true, index, check);
  if (s.ok()) return true;
  if (s.error == arcfmt::Error::kReadFailed) {
    *end = Fail(ctx, kExitFailed, path, "cannot be read: " + DosErrorText(archive->file().error()));
  } else {
    *end = Fail(ctx, kExitDamaged, path, s.Message() + "; nothing changed");
  }
  return false;
}

}  // namespace archivers
