// -r: every member of a sound archive into a directory, or nothing at all.
#include "arcfmt/archive/reader.h"
#include "archivers/archive_index.h"
#include "archivers/archive_name.h"
#include "archivers/break_flag.h"
#include "archivers/dos_stream.h"
#include "archivers/jobs.h"
#include "archivers/member_names.h"

namespace archivers {

namespace {

/// The target directory as a DOS path, "" for the current one; false when it is no directory.
bool FindDirectory(machine::Dos& dos, const Request& request, std::string* dir) {
  if (request.operands.empty()) {
    dir->clear();
    return true;
  }
  std::string path = request.operands[0];
  // "X:\DIR\" names the directory, as the target operand is often written.
  while (path.size() > 1 && path.back() == '\\' && path[path.size() - 2] != ':') path.pop_back();
  *dir = path;
  if (path == "\\" || (path.size() == 2 && path[1] == ':') || (path.size() == 3 && path.substr(1) == ":\\")) {
    return true;  // a root
  }
  machine::Word attr = 0;
  return dos.GetAttributes(path, &attr) == machine::kOk && (attr & machine::kAttrDirectory) != 0;
}

/// Writes the current member of reader into a new file path with the stamp.
/// The file is made with the create-new service, so a name another program
/// took after the check is never written into; on any later failure the
/// file this job made is removed again. The message for a failure is set.
bool WriteMember(machine::Dos& dos, arcfmt::ArchiveReader& reader, const arcfmt::Entry& entry,
                 const std::string& path, std::string* why, bool* broken) {
  machine::Word handle = 0;
  if (machine::Word err = dos.CreateNew(path, machine::kAttrNormal, &handle); err != machine::kOk) {
    *why = err == machine::kFileExists ? path + " exists already (made by another program meanwhile); it was left as it is"
                                       : "cannot create " + path + ": " + DosErrorText(err);
    return false;
  }
  DosSink sink(dos, handle);
  arcfmt::Status s = reader.Extract(sink);
  bool ok = s.ok() && sink.Flush();
  machine::Word err = machine::kOk;
  if (ok) err = dos.SetStamp(handle, machine::DosStamp{entry.header.time, entry.header.date});
  machine::Word close_err = machine::kOk;
  if (ok && err == machine::kOk) {
    close_err = dos.Close(handle);
    if (close_err == machine::kOk) return true;
    dos.Delete(path);
  } else {
    // Removed while still open, and so held: no other program has had the
    // name since this job made it.
    dos.Delete(path);
    dos.Close(handle);
  }
  switch (sink.failure()) {
    case DosSink::Failure::kDiskFull:
      *why = "disk full writing " + path + "; it was removed";
      break;
    case DosSink::Failure::kWriteError:
      *why = "cannot write " + path + " (" + DosErrorText(sink.error()) + "); it was removed";
      break;
    case DosSink::Failure::kBreak:
      *broken = true;
      *why = "stopped while writing " + path + "; it was removed";
      break;
    case DosSink::Failure::kNone:
      if (!s.ok()) {
        *why = s.Message() + "; " + path + " was removed";
      } else {
        *why = "cannot finish " + path + " (" + DosErrorText(err != machine::kOk ? err : close_err) +
               "); it was removed";
      }
      break;
  }
  return false;
}

}  // namespace

JobEnd UnpackArchiveJob(JobContext& ctx, const Request& request) {
  std::string path = WithArcExtension(request.archive);
  std::string dir;
  if (!FindDirectory(ctx.dos, request, &dir)) {
    return Fail(ctx, kExitFailed, path, request.operands[0] + ": directory not found; nothing unpacked");
  }
  OpenArchive archive(ctx.dos);
  ArchiveIndex index;
  JobEnd end;
  // Every member is decoded and its CRC checked before the first is written.
  if (!ReadSoundArchive(ctx, path, &archive, &index, &end)) return end;
  std::vector<std::string> names = index.MemberNames();
  for (const std::string& name : names) {
    if (!IsSafeMemberName(name)) {
      return Fail(ctx, kExitRefused, path, "member \"" + name + "\" is no name DOS could show again; nothing unpacked");
    }
  }
  if (std::size_t clash = FirstCaseClash(names); clash < names.size()) {
    return Fail(ctx, kExitRefused, path,
                "two members are named " + names[clash] + " (in any case); nothing unpacked");
  }
  for (const std::string& name : names) {
    machine::Word attr = 0;
    std::string target = JoinDos(dir, name);
    machine::Word err = ctx.dos.GetAttributes(target, &attr);
    if (err == machine::kOk) return Fail(ctx, kExitRefused, path, target + " exists already; nothing unpacked");
    if (err != machine::kFileNotFound) {
      return Fail(ctx, kExitFailed, path, "cannot look at " + target + ": " + DosErrorText(err) + "; nothing unpacked");
    }
  }

  arcfmt::ArchiveReader reader(archive.file(), index.start.offset);
  int written = 0;
  while (true) {
    arcfmt::Entry entry;
    arcfmt::Status s = reader.Next(&entry);
    if (!s.ok()) return Fail(ctx, StatusFor(s), path, s.Message());
    if (entry.end) break;
    if (entry.info) continue;
    std::string target = JoinDos(dir, entry.header.Name());
    std::string why;
    bool broken = false;
    if (BreakRequested() || !WriteMember(ctx.dos, reader, entry, target, &why, &broken)) {
      std::string told = (broken || why.empty() ? "stopped; " : why + "; ") + std::to_string(written) +
                         " member(s) were unpacked before";
      if (broken || why.empty()) return Broken(ctx, path, told);
      return Fail(ctx, kExitFailed, path, told);
    }
    ++written;
  }
  return JobEnd{};
}

}  // namespace archivers
