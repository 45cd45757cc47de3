// KELMOR: re-packs every ARC archive that matches a pattern: unpacks it into
// the scratch directory "\temp.$$$", packs the members back, puts the
// archive's date, time and attributes back and empties the scratch directory.
#include <strings.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "batch/archive_step.h"
#include "batch/archivers.h"
#include "batch/break_handlers.h"
#include "batch/job_log.h"
#include "batch/run_end.h"
#include "batch/shell.h"
#include "batch/worklist.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/runtime.h"
#include "tools/programs.h"

namespace {

using namespace batch;

constexpr const char* kScratch = "\\temp.$$$";
// The packers' exit status for a request refused before anything was
// changed (pkpak(1)): a self-extracting archive, a read-only one, ...
constexpr std::int16_t kPackerRefused = 2;
constexpr const char* kDeleteListName = "\\deletes.$$$";

support::TextFile DeleteList;
bool DeleteListCreated = false;
// The scratch directory is this run's own only once its MakeDir succeeded: a
// run refused at its work names must not name another run's as left behind.
bool ScratchCreated = false;

bool ScratchIsEmpty();

void ExitCleanup() {
  BeginExitCleanup();
  PutBackOwedArchive();
  DeleteEmptyJobLog();
  if (DeleteList.mode != support::FileMode::kClosed) support::CloseTextFile(DeleteList);
  support::PendingIoError();
  support::TextFile list;
  support::BindFile(list, kDeleteListName);
  support::DeleteFile(list);
  machine::Word list_left = support::PendingIoError();
  if (DeleteListCreated) ReportLeftBehind("\\DELETES.$$$", list_left);
  DeleteWorklist();
  // Out of the scratch directory first (the last delete pass ends in it),
  // then the scratch directory by its full name, so that a failed change
  // cannot make another directory of that name the one removed.
  support::ChangeDir("\\");
  support::PendingIoError();
  support::RemoveDir(kScratch);
  // With members in it, it stays as documented; empty, it is named.
  machine::Word code = support::PendingIoError();
  if (ScratchCreated && code != 0 && code != machine::kPathNotFound && ScratchIsEmpty()) {
    ReportLeftBehind("\\TEMP.$$$", code);
  }
  support::ChangeDir(RootOfDefaultDrive);
  support::ChangeDir(StartDirectory);
  EndExitCleanup();
}

void RequireFreeWorkNames() {
  support::SearchRecord rec;
  support::FindFirstMatch(kScratch, 16, rec);
  bool taken = support::LastDosError == 0;
  support::FindFirstMatch("\\arcstodo.$$$", 63, rec);
  taken = support::LastDosError == 0 || taken;
  support::FindFirstMatch(kDeleteListName, 63, rec);
  taken = support::LastDosError == 0 || taken;
  if (!taken) return;
  ShowMessage("\\TEMP.$$$ - \\DELETES.$$$ - \\ARCSTODO.$$$");
  ShowMessage("All of these items needed, please check root directory...");
  support::HaltProgram(kExitError);
}

void InitJob() {
  PrepareConsole();
  RequireDos3();
  JoinExitCleanup(&ExitCleanup);
  RecordStartPoint();
  EnterPatternDirectory();
  ReportPendingIoError();
  if (support::ArgCount() == 0) ShowUsage();
  RequireFreeWorkNames();
  HookBreakHandlers();
  ArchivesFound = 0;
  StopRequested = 0;
  StartWorklist();
  LocateArchivers();
}

// True when the scratch directory holds nothing but "." and "..".
bool ScratchIsEmpty() {
  support::SearchRecord rec;
  support::FindFirstMatch(Text255(kScratch) + "\\*.*", 63, rec);
  while (support::LastDosError == 0) {
    if (rec.name != "." && rec.name != "..") return false;
    support::FindNextMatch(rec);
  }
  return true;
}

// Why the delete pass stops the run, shown before it does: the scratch
// directory may then hold files that the next archive must not take in.
void ReportPassTrouble(const Text255& what, machine::Word code) {
  ShowMessage(what + " - " + DosErrorText(static_cast<std::int16_t>(code)));
}

// Removes a folder the unpacker made in the scratch directory (for a
// subdirectory entry): its files first, then the folders in it, then
// itself, each shown. A folder the host holds as a link, or as anything but
// a directory of its own, is never entered: what it leads to is not the
// scratch directory's. False, the reason shown, when anything stays.
bool DeleteFolder(const Text255& folder, int depth) {
  // The machine follows a link that stays within the drive, so the host
  // path a DOS name resolves to is that of what the link leads to: a folder
  // of its own lies right in its parent's host directory, under its own name.
  const std::string dos = folder.str();
  const std::size_t cut = dos.rfind('\\');
  std::string host, parent;
  struct stat st;
  const bool resolved = depth <= 32 && cut != std::string::npos &&
                        support::Machine().HostPath(dos, &host) == machine::kOk &&
                        support::Machine().HostPath(dos.substr(0, cut), &parent) == machine::kOk;
  const std::size_t slash = host.rfind('/');
  const bool own = resolved && slash != std::string::npos && host.substr(0, slash) == parent &&
                   strcasecmp(host.c_str() + slash + 1, dos.c_str() + cut + 1) == 0 &&
                   lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (!own) {
    ReportPassTrouble(Text255("Not entered, no folder of its own: ") + folder, machine::kAccessDenied);
    return false;
  }
  std::vector<Text255> files, folders;
  support::SearchRecord rec;
  support::FindFirstMatch(folder + "\\*.*", 63, rec);
  while (support::LastDosError == 0) {
    if (rec.name != "." && rec.name != "..") {
      ((rec.attr & machine::kAttrDirectory) != 0 ? folders : files).push_back(folder + "\\" + Text255(rec.name));
    }
    support::FindNextMatch(rec);
  }
  support::PendingIoError();
  bool ok = true;
  for (const Text255& file : files) {
    if (StopRequested != 0) return false;
    support::WriteTextLine(support::Output, file);
    support::TextFile entry;
    support::BindFile(entry, file);
    support::DeleteFile(entry);
    if (machine::Word code = support::PendingIoError(); code != 0) {
      ReportPassTrouble(Text255("Cannot delete ") + file, code);
      ok = false;
    }
  }
  for (const Text255& inner : folders) ok = DeleteFolder(inner, depth + 1) && ok;
  if (!ok || StopRequested != 0) return false;
  support::WriteTextLine(support::Output, folder);
  support::RemoveDir(folder);
  if (machine::Word code = support::PendingIoError(); code != 0) {
    ReportPassTrouble(Text255("Cannot remove ") + folder, code);
    return false;
  }
  return true;
}

// Lists the scratch directory into the delete list and deletes what it
// lists (a folder with what it holds). Returns false when the scratch directory may not be empty
// afterwards, so that no later archive is packed together with its files;
// the reason is shown unless a break stopped the pass.
bool DeleteWorkFiles() {
  support::PendingIoError();  // a code left by an untested step must not stop the pass
  support::BindFile(DeleteList, kDeleteListName);
  support::CreateTextFile(DeleteList);
  machine::Word list_code = support::PendingIoError();
  DeleteListCreated = DeleteListCreated || list_code == 0;
  Text255 working = support::GetCurrentDir(0);
  support::ChangeDir(kScratch);
  // Only a successful change into the scratch directory may be listed:
  // nothing outside it is ever deleted.
  machine::Word scratch_code = support::PendingIoError();
  bool in_scratch = scratch_code == 0;
  if (list_code == 0 && in_scratch) {
    support::SearchRecord rec;
    support::FindFirstMatch("*.*", 63, rec);
    if (support::LastDosError == 0 && rec.name != ".") {
      support::WriteTextLine(DeleteList, support::ExpandPath(Text255(rec.name)));
    }
    for (;;) {
      support::FindNextMatch(rec);
      if (support::LastDosError != 0) break;
      if (rec.name != "..") support::WriteTextLine(DeleteList, support::ExpandPath(Text255(rec.name)));
    }
  }
  support::CloseTextFile(DeleteList);
  if (list_code == 0) list_code = support::PendingIoError();
  bool listed = list_code == 0 && in_scratch;
  if (listed) {
    support::OpenTextForReading(DeleteList);
    list_code = support::PendingIoError();
    listed = list_code == 0;
  }
  ShowMessage("Delete work files pass...");
  support::WriteTextLine(support::Output);
  if (list_code != 0) {
    ReportPassTrouble(Text255("Cannot write ") + kDeleteListName, list_code);
  } else if (!in_scratch) {
    ReportPassTrouble(Text255("Cannot enter ") + kScratch, scratch_code);
  }
  bool ok = listed;
  // Every entry listed, read back whole and deleted: the directory is empty
  // without searching it again.
  bool emptied = listed;
  if (listed) {
    while (!support::TextFileEnd(DeleteList) && StopRequested == 0) {
      Text255 line = support::ReadTextLine(DeleteList);
      if (machine::Word code = support::PendingIoError(); code != 0) {
        ReportPassTrouble(Text255("Cannot read ") + kDeleteListName, code);
        ok = false;
        break;
      }
      if (line.size() >= Text255::kMax) emptied = false;  // perhaps cut: it may name another entry
      support::TextFile entry;
      support::BindFile(entry, line);
      const machine::Word attr = support::GetFileAttributes(entry);
      const bool folder = support::LastDosError == 0 && (attr & machine::kAttrDirectory) != 0;
      support::PendingIoError();
      if (folder) {
        if (!DeleteFolder(line, 1)) ok = false;
        continue;
      }
      support::WriteTextLine(support::Output, line);
      support::DeleteFile(entry);
      if (machine::Word code = support::PendingIoError(); code != 0) {
        ReportPassTrouble(Text255("Cannot delete ") + line, code);
        ok = false;
      }
    }
    if (!support::TextFileEnd(DeleteList)) emptied = false;
    support::CloseTextFile(DeleteList);
  }
  support::PendingIoError();
  if (!support::TextFileEnd(ArcWorklist)) support::ChangeDir(working);
  support::PendingIoError();
  if (!ok || StopRequested != 0) return false;
  if (emptied || ScratchIsEmpty()) return true;
  ShowMessage(Text255(kScratch) + " is not empty...");
  return false;
}

// The archive as it stands: attribute word, stamp and length in bytes, and
// what the host tells of it beyond DOS (a file put under the name, or one
// written again in place with its time put back, shows only there).
struct ArchiveState {
  machine::Word attr = 0;
  machine::DWord stamp = 0;
  machine::DWord size = 0;
  std::uint64_t device = 0, inode = 0;
  std::int64_t modified_ns = 0, changed_ns = 0;
  std::uint64_t host_size = 0;
  friend bool operator==(const ArchiveState&, const ArchiveState&) = default;
};

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Reads the state of the archive of ArchiveName; false when it cannot be
// read whole (nothing pending afterwards). The host file's identity, length
// and times tell every change (a write moves the modification time, an
// attribute or a time put back the change time); through the machine's
// calls, when the host path cannot be had, its attributes, stamp and length.
bool ReadArchiveState(ArchiveState* state) {
  std::string host;
  struct stat st;
  if (support::Machine().HostPath(ArchiveName.str(), &host) == machine::kOk && stat(host.c_str(), &st) == 0) {
    state->device = st.st_dev;
    state->inode = st.st_ino;
    state->modified_ns = Nanoseconds(st.st_mtim);
    state->changed_ns = Nanoseconds(st.st_ctim);
    state->host_size = static_cast<std::uint64_t>(st.st_size);
    return true;
  }
  support::RecordFile file;
  support::BindFile(file, ArchiveName);
  state->attr = support::GetFileAttributes(file);
  bool ok = support::LastDosError == 0;
  support::PendingIoError();
  if (!ok) return false;
  support::OpenRecordFile(file, 1);
  if (support::PendingIoError() != 0) return false;
  state->stamp = support::GetFileStamp(file);
  ok = support::LastDosError == 0;
  state->size = support::RecordFileSize(file);
  ok = support::PendingIoError() == 0 && ok;
  support::CloseRecordFile(file);
  support::PendingIoError();
  return ok;
}

void RepackArchives() {
  if (!OpenListForReading(ArcWorklist)) return;
  bool stop_loop = false;
  while (MoreToRead(ArcWorklist) && !stop_loop) {
    ShowMessage("Get archive pass...");
    if (!ReadListLine(ArcWorklist, &ArchiveName)) break;
    ShowMessage(Text255("Next file to process is ") + ArchiveName);
    if (!PrepareArchive(128, /*log_long_name=*/true)) continue;
    std::string unpack = UnpackerPath.str() + " -r " + ArchiveName.str() + " " + kScratch;
    std::string pack = PackerPath.str() + " -a " + ArchiveName.str() + " " + kScratch + "\\*.*";
    // Both lines must reach their archiver whole before anything is unpacked,
    // so that an archive is never unpacked without being packed again.
    if (!CommandFits(unpack, false) || !CommandFits(pack, false)) {
      LogFailedArchive(ArchiveName);
      continue;
    }
    // Unpacking takes a while, and nothing stops a program outside the
    // machine from writing the archive meanwhile: the members unpacked
    // before are then not packed into what it wrote.
    ArchiveState before, after;
    bool known = ReadArchiveState(&before);
    RunArchiver(unpack, false);
    ++Counts.processed;
    if (DosResult != 0) {
      LogFailedArchive(ArchiveName);
    } else if (known && (!ReadArchiveState(&after) || !(after == before))) {
      // What was unpacked may now be the only copy of the archive as it
      // was (the change may have been a damage): it stays, as after a
      // failed packer, and the run stops.
      ShowMessage(ArchiveName + " changed while it was unpacked; not packed");
      LogFailedArchive(ArchiveName);
      ArchiveStateOwed = false;  // its date, time and attributes are what that program left
      StoppedOnError = true;
      stop_loop = true;
      continue;
    } else {
      ShowMessage("Kelmor pass...");
      RunArchiver(pack, false);
      if (DosResult != 0) {
        // A packer that refused the archive changed nothing: it is logged,
        // and its members go as after a good pack. Only when the archive
        // is seen as it was before the unpacking: what the packer says is
        // not taken on trust.
        bool refused_unchanged =
            DosResult == kPackerRefused && known && ReadArchiveState(&after) && after == before;
        LogFailedArchive(ArchiveName);
        RestoreArchive(128);
        if (!refused_unchanged) {
          // The unpacked members may be the only intact copy: they stay in
          // the scratch directory, and the run stops before the next archive.
          StoppedOnError = true;
          stop_loop = true;
          continue;
        }
      } else {
        RestoreArchive(128);
      }
    }
    if (!DeleteWorkFiles()) {
      StoppedOnError = StopRequested == 0;
      stop_loop = true;
    }
  }
  support::CloseTextFile(ArcWorklist);
}

void RunJob() {
  if (ArchivesFound == 0) {
    ShowMessage("No ARC files to process...");
    return;
  }
  support::MakeDir(kScratch);
  machine::Word made = support::PendingIoError();
  ScratchCreated = made == 0;
  if (made != 0) ReportDosError(static_cast<std::int16_t>(made));
  CompleteWorklist();
  support::CloseTextFile(ArcWorklist);
  ReportPendingIoError();  // a list the disk could not hold whole
  OpenJobLog();
  RepackArchives();
  ReportJobLog();
}

}  // namespace

namespace tools {
void KelmorProgram(machine::Dos& dos) {
  DeleteList = support::TextFile();
  DeleteListCreated = false;
  ScratchCreated = false;
  RunTool(dos, Tool::kKelmor, &InitJob, &RunJob);
}
}  // namespace tools
