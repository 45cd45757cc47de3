#include "archivers/rewrite.h"

#include <cstdio>

#include "archivers/break_flag.h"
#include "archivers/dos_stream.h"
#include "archivers/replacing_sink.h"

namespace archivers {

namespace {

/// True when the host file behind path has more than one hard link.
bool HasOtherLinks(machine::Dos& dos, const std::string& path) {
  machine::HostIdentity id;
  return dos.GetHostIdentity(path, &id) == machine::kOk && id.regular && id.links > 1;
}

JobEnd SinkFailed(const JobContext& ctx, const std::string& path, const ReplacingSink& sink) {
  switch (sink.failure()) {
    case DosSink::Failure::kDiskFull:
      return Fail(ctx, kExitFailed, path, "disk full while writing the new archive; the old one is unchanged");
    case DosSink::Failure::kWriteError:
      return Fail(ctx, kExitFailed, path,
                  "cannot write the new archive (" + DosErrorText(sink.error()) + "); the old one is unchanged");
    case DosSink::Failure::kBreak:
    case DosSink::Failure::kNone:
      break;
  }
  return Broken(ctx, path, "stopped; the archive is unchanged");
}

/// The end of a rewrite whose replacement could not be begun.
JobEnd BeginFailed(const JobContext& ctx, const std::string& path, machine::Word err) {
  if (err == machine::kAccessDenied && HasOtherLinks(ctx.dos, path)) {
    return Fail(ctx, kExitRefused, path, "archive has more than one hard link (replacing it would split them); not changed");
  }
  if (err == machine::kAccessDenied) {
    return Fail(ctx, kExitRefused, path, "cannot be replaced (read-only, or not a regular file); not changed");
  }
  return Fail(ctx, kExitFailed, path, "cannot start the new archive: " + DosErrorText(err) + "; not changed");
}

}  // namespace

JobEnd ChangedByAnother(const JobContext& ctx, const std::string& path) {
  return Fail(ctx, kExitFailed, path,
              "was changed by another program while it was being rewritten; left as that program made it");
}

bool MayRewrite(const JobContext& ctx, const std::string& path, JobEnd* end) {
  machine::Word attr = 0;
  machine::Word err = ctx.dos.GetAttributes(path, &attr);
  if (err == machine::kFileNotFound || err == machine::kPathNotFound) {
    *end = Fail(ctx, kExitFailed, path, "archive not found");
    return false;
  }
  if (err != machine::kOk) {
    *end = Fail(ctx, kExitFailed, path, "cannot be read: " + DosErrorText(err));
    return false;
  }
  if ((attr & machine::kAttrDirectory) != 0) {
    *end = Fail(ctx, kExitRefused, path, "is a directory");
    return false;
  }
  if ((attr & machine::kAttrReadOnly) != 0) {
    *end = Fail(ctx, kExitRefused, path, "archive is read-only; not changed");
    return false;
  }
  if (HasOtherLinks(ctx.dos, path)) {
    *end = Fail(ctx, kExitRefused, path,
                "archive has more than one hard link (replacing it would split them); not changed");
    return false;
  }
  return true;
}

JobEnd Rewrite(const JobContext& ctx, const std::string& path, const FillArchive& fill,
               const arcfmt::Comments& comments, OpenArchive* old, int members) {
  machine::Dos& dos = ctx.dos;
  // The replacement is begun only at the first byte that differs from the old archive's.
  ReplacingSink sink(dos, old != nullptr ? &old->file() : nullptr,
                     [&](machine::Word* h) -> machine::Word { return dos.ReplaceBegin(path, h); });
  arcfmt::Status s;
  {
    arcfmt::ArchiveWriter writer(sink);
    s = fill(writer);
    if (s.ok()) s = writer.Finish(comments, old != nullptr ? &old->file() : nullptr);
  }
  if (s.ok() && !sink.Finish()) s = arcfmt::MakeError(arcfmt::Error::kWriteFailed);
  if (machine::Word err = sink.begin_error(); err != machine::kOk) return BeginFailed(ctx, path, err);
  const machine::Word handle = sink.handle();
  auto abandon = [&](JobEnd end) {
    if (sink.begun()) dos.ReplaceAbandon(handle);
    return end;
  };
  if (sink.read_error() != 0) {
    return abandon(Fail(ctx, kExitFailed, path,
                        "cannot read the archive again (" + DosErrorText(sink.read_error()) + "); it is unchanged"));
  }
  if (!s.ok()) {
    if (sink.failure() != DosSink::Failure::kNone) return abandon(SinkFailed(ctx, path, sink));
    if (BreakRequested()) return abandon(Broken(ctx, path, "stopped; the archive is unchanged"));
    if (s.error == arcfmt::Error::kTooLarge) {
      return abandon(Fail(ctx, kExitRefused, path,
                          "the new archive would be larger than 4 GiB - 1 bytes, the most an ARC archive holds; "
                          "not changed"));
    }
    return abandon(Fail(ctx, StatusFor(s), path, s.Message() + "; the archive is unchanged"));
  }
  if (!sink.begun()) {
    if (BreakRequested()) return Broken(ctx, path, "stopped; the archive is unchanged");
    if (old != nullptr && old->ChangedSinceOpen()) {
      return Fail(ctx, kExitFailed, path, "was changed by another program while it was read; left as that program made it");
    }
    std::printf("The new %s would equal the old byte for byte; it is unchanged\n", path.c_str());
    return JobEnd{};
  }
  machine::Word err = dos.Commit(handle);
  if (err != machine::kOk) {
    return abandon(Fail(ctx, kExitFailed, path,
                        "cannot flush the new archive to the disk (" + DosErrorText(err) + "); the old one is unchanged"));
  }

  // Read back what the disk holds and decode every member again.
  DosFile written(dos, handle);
  if (err = written.Measure(); err != machine::kOk) {
    return abandon(Fail(ctx, kExitFailed, path, "cannot read the new archive back (" + DosErrorText(err) +
                                                    "); the old one is unchanged"));
  }
  if (written.Size() != sink.taken()) {
    return abandon(Fail(ctx, kExitFailed, path, "the new archive reads back with another length; the old one is unchanged"));
  }
  int tested = 0;
  if (arcfmt::Status check = arcfmt::TestArchive(written, &tested); !check.ok()) {
    return abandon(Fail(ctx, kExitFailed, path,
                        "the new archive does not verify (" + check.Message() + "); the old one is unchanged"));
  }
  if (tested != members) {
    return abandon(Fail(ctx, kExitFailed, path,
                        "the new archive reads back with " + std::to_string(tested) + " members, not " +
                            std::to_string(members) + "; the old one is unchanged"));
  }
  if (BreakRequested()) return abandon(Broken(ctx, path, "stopped; the archive is unchanged"));

  // What another program wrote since the archive was read is its own: the
  // new archive, made from what stood there before, does not go over it.
  if (old != nullptr && old->ChangedSinceOpen()) return abandon(ChangedByAnother(ctx, path));
  if (old != nullptr) old->Close();
  if (err = dos.ReplaceCommit(handle); err != machine::kOk) {
    if (old != nullptr && old->ChangedSinceOpen()) return ChangedByAnother(ctx, path);
    return Fail(ctx, kExitFailed, path,
                "cannot put the new archive in place (" + DosErrorText(err) + "); the old one is unchanged");
  }
  return JobEnd{};
}

}  // namespace archivers
