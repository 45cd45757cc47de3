// -a: adding or replacing files named by DOS specs.
//
// arc stores a file under its host name and replaces a member only of
// exactly that name, while DOS names are upper case and compared in any
// case; so each file is staged under its name in upper case (a hard link,
// else a copy with the same modification time) and arc adds the staged
// names. arc's squeezing on this host writes members without the code that
// ends a squeezed stream, which arc itself then often fails on; every added
// member that arc squeezed, or that does not test clean, is stored again
// without compression.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "adapters/arc/job_support.h"
#include "adapters/arc/member_select.h"
#include "adapters/arc/rewrite_guard.h"
#include "machine/dos_names.h"

namespace adapters {

namespace {

/// One file to add: its member name and its host path.
struct Addition {
  std::string member;
  std::string host;
};

bool SameFile(const std::string& a, const struct stat& b) {
  struct stat st;
  return stat(a.c_str(), &st) == 0 && st.st_dev == b.st_dev && st.st_ino == b.st_ino;
}

/// The files the specs name as a DOS search finds them by default (no hidden
/// or system files, no directories), each once, never the archive itself.
bool CollectFiles(JobContext& ctx, const Request& request, const ArchivePath& archive,
                  std::vector<Addition>* files, std::string* error) {
  struct stat archive_st {};
  bool archive_there = archive.exists && stat(archive.host.c_str(), &archive_st) == 0;
  std::map<std::string, std::string> by_member;
  for (const std::string& operand : request.operands) {
    std::size_t cut = operand.find_last_of("\\:");
    std::string dir = cut == std::string::npos ? "" : operand.substr(0, cut + 1);
    machine::SearchRecord rec;
    for (machine::Word err = ctx.dos.FindFirst(operand, machine::kAttrNormal, &rec);
         err == machine::kOk; err = ctx.dos.FindNext(&rec)) {
      if ((rec.attr & (machine::kAttrDirectory | machine::kAttrVolume)) != 0) continue;
      Addition file{machine::UpperAscii(rec.name), ""};
      if (ctx.dos.HostPath(dir + rec.name, &file.host) != machine::kOk) continue;
      if (archive_there && SameFile(file.host, archive_st)) continue;
      if (!IsShortName(file.member)) {
        *error = dir + rec.name + ": not a DOS 8.3 name, cannot be a member";
        return false;
      }
      auto [it, fresh] = by_member.emplace(file.member, file.host);
      if (fresh) {
        files->push_back(file);
      } else if (it->second != file.host) {
        *error = dir + rec.name + ": another file of the same name in another case is added too";
        return false;
      }
    }
  }
  if (files->empty()) *error = "no file matches what is to be added";
  return !files->empty();
}

bool CopyFile(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  int out = fstat(in, &st) == 0 ? open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
  bool ok = out >= 0;
  char buffer[65536];
  while (ok) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    for (ssize_t put = 0; ok && put < got;) {
      ssize_t done = write(out, buffer + put, static_cast<std::size_t>(got - put));
      if (done < 0 && errno == EINTR) continue;
      ok = done > 0;
      put += done;
    }
  }
  if (ok) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = futimens(out, times) == 0;
  }
  if (out >= 0 && close(out) != 0) ok = false;
  close(in);
  return ok;
}

/// Puts every file into stage under its member name.
bool StageFiles(const std::vector<Addition>& files, const std::string& stage, std::string* error) {
  for (const Addition& file : files) {
    std::string to = stage + "/" + file.member;
    if (link(file.host.c_str(), to.c_str()) == 0 || CopyFile(file.host, to)) continue;
    *error = file.host + ": cannot be read for adding (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

std::vector<std::string> MembersOf(const std::vector<Addition>& files) {
  std::vector<std::string> members;
  for (const Addition& file : files) members.push_back(file.member);
  return members;
}

}  // namespace

JobEnd AddFiles(JobContext& ctx, const Request& request) {
  ArchivePath archive;
  JobEnd end;
  if (!FindArchive(ctx, request, false, &archive, &end)) return end;
  if (RefuseReadOnly(ctx, archive, &end)) return end;
  std::vector<Addition> files;
  std::string error;
  if (!CollectFiles(ctx, request, archive, &files, &error)) return Fail(ctx, error);

  RewriteGuard guard(ctx.dos, archive);
  std::string stage;
  if (!guard.Open(&error) || !guard.MakeStageDir(&stage, &error) || !StageFiles(files, stage, &error)) {
    return Fail(ctx, error);
  }
  std::vector<std::string> members = MembersOf(files);
  std::vector<std::string> args = {"aw", archive.host};
  args.insert(args.end(), members.begin(), members.end());
  ArcOutcome added = RunArc(ArcRun{args, stage, guard.work_dir(), true});
  guard.AfterRewrite();
  if (!added.ran_clean()) return FailedRun(ctx, added, archive.dos + ": adding failed");
  // The archive exists from here on, also when this run created it.
  archive.exists = true;

  std::vector<Member> listed;
  if (!ListMembers(ctx, archive, &listed, &end)) return end;
  std::vector<std::string> listed_names = NamesOf(listed);
  for (const std::string& member : members) {
    if (std::find(listed_names.begin(), listed_names.end(), member) == listed_names.end()) {
      return Fail(ctx, archive.dos + ": arc did not add " + member);
    }
  }

  TestReport report;
  if (!TestWithArc(ctx, archive, false, &report, &end)) return end;
  std::vector<std::string> again;
  for (const Member& m : listed) {
    bool ours = std::find(members.begin(), members.end(), m.name) != members.end();
    bool failed = std::find(report.failed_members.begin(), report.failed_members.end(), m.name) !=
                  report.failed_members.end();
    if (ours && (failed || m.stowage == "Squeezed")) again.push_back(m.name);
  }
  if (!again.empty()) {
    args = {"aws", archive.host};
    args.insert(args.end(), again.begin(), again.end());
    ArcOutcome stored = RunArc(ArcRun{args, stage, guard.work_dir(), true});
    guard.AfterRewrite();
    if (!stored.ran_clean()) return FailedRun(ctx, stored, archive.dos + ": storing again failed");
    if (!TestWithArc(ctx, archive, false, &report, &end)) return end;
  }
  if (report.verdict != TestVerdict::kClean) {
    return Fail(ctx, archive.dos + ": the archive does not test clean after adding");
  }
  return JobEnd{};
}

}  // namespace adapters
