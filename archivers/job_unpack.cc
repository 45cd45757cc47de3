// -r: every member of a sound archive into a directory, or nothing at all;
// a subdirectory entry becomes a folder holding what it lists.
#include <map>
#include <optional>

#include "arcfmt/archive/reader.h"
#include "archivers/archive_index.h"
#include "archivers/archive_name.h"
#include "archivers/break_flag.h"
#include "archivers/dos_stream.h"
#include "archivers/jobs.h"
#include "archivers/member_names.h"
#include "machine/shown_text.h"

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
  // What the archive makes below dir, in order: its members, and for each
  // subdirectory entry a folder with what it holds. Names are checked per
  // folder, before anything is made.
  struct Made {
    std::string path;  ///< below dir, as SUBDIR\INNER.TXT
    std::string name;  ///< its own name, as stored
    bool folder = false;
  };
  std::vector<Made> plan;
  std::map<std::string, std::vector<std::string>> names_in;  // folder ("" for dir) -> the names made in it
  auto plan_one = [&](const std::string& parent, const std::string& name, bool folder) {
    plan.push_back({parent.empty() ? name : parent + "\\" + name, name, folder});
    names_in[parent].push_back(name);
  };
  names_in[""];
  for (const IndexedEntry& e : index.entries) {
    if (!e.subdir) {
      if (!e.info) plan_one("", e.header.Name(), false);
      continue;
    }
    plan_one("", e.header.Name(), true);
    arcfmt::ArchiveReader walker(archive.file(), e.offset);
    arcfmt::Entry at;
    arcfmt::Status s = walker.Next(&at);
    if (s.ok()) {
      s = walker.Subdirectory([&](const arcfmt::NestedEntry& nested, arcfmt::ArchiveReader&) {
        if (nested.entry.info && !nested.entry.subdir) return arcfmt::Status{};
        const std::string name = nested.entry.header.Name();  // it may hold a separator: cut by its length
        plan_one(nested.path.substr(0, nested.path.size() - name.size() - 1), name, nested.entry.subdir);
        return arcfmt::Status{};
      });
    }
    if (!s.ok()) return Fail(ctx, StatusFor(s), path, s.Message() + "; nothing unpacked");
  }
  for (const Made& made : plan) {
    // A folder or file name DOS could not show, "..", or one holding a path
    // separator could reach outside dir: the archive is refused whole.
    if (!IsSafeMemberName(made.name)) {
      return Fail(ctx, kExitRefused, path,
                  std::string(made.folder ? "subdirectory" : "member") + " \"" + machine::ShownText(made.path) +
                      "\" is no name DOS could show again; nothing unpacked");
    }
  }
  for (const auto& [folder, names] : names_in) {
    if (std::size_t clash = FirstCaseClash(names); clash < names.size()) {
      const std::string named = folder.empty() ? names[clash] : folder + "\\" + names[clash];
      return Fail(ctx, kExitRefused, path, "two members are named " + machine::ShownText(named) + " (in any case); nothing unpacked");
    }
  }
  // Only the names made in dir itself can be taken: the folders are new.
  for (const std::string& name : names_in[""]) {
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
  std::optional<JobEnd> stopped;
  auto failed = [&](const std::string& why, bool broken) {
    std::string told = (broken || why.empty() ? "stopped; " : why + "; ") + std::to_string(written) +
                       " member(s) were unpacked before";
    stopped = broken || why.empty() ? Broken(ctx, path, told) : Fail(ctx, kExitFailed, path, told);
  };
  auto write = [&](arcfmt::ArchiveReader& r, const arcfmt::Entry& entry, const std::string& below) {
    std::string why;
    bool broken = false;
    if (BreakRequested() || !WriteMember(ctx.dos, r, entry, JoinDos(dir, below), &why, &broken)) {
      failed(why, broken);
      return false;
    }
    ++written;
    return true;
  };
  auto make_folder = [&](const std::string& below) {
    if (BreakRequested()) {
      failed("", true);
      return false;
    }
    if (machine::Word err = ctx.dos.MakeDir(JoinDos(dir, below)); err != machine::kOk) {
      failed("cannot make the folder " + JoinDos(dir, below) + ": " + DosErrorText(err), false);
      return false;
    }
    return true;
  };
  while (true) {
    arcfmt::Entry entry;
    arcfmt::Status s = reader.Next(&entry);
    if (!s.ok()) return Fail(ctx, StatusFor(s), path, s.Message());
    if (entry.end) break;
    if (entry.subdir) {
      if (!make_folder(entry.header.Name())) return *stopped;
      s = reader.Subdirectory([&](const arcfmt::NestedEntry& nested, arcfmt::ArchiveReader& inner) {
        bool ok = nested.entry.subdir ? make_folder(nested.path)
                  : nested.entry.info ? true
                                      : write(inner, nested.entry, nested.path);
        return ok ? arcfmt::Status{} : arcfmt::MakeError(arcfmt::Error::kWriteFailed);
      });
      if (stopped) return *stopped;
      if (!s.ok()) return Fail(ctx, StatusFor(s), path, s.Message());
      continue;
    }
    if (entry.info) continue;
    if (!write(reader, entry, entry.header.Name())) return *stopped;
  }
  return JobEnd{};
}

}  // namespace archivers
