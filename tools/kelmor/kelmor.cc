// KELMOR: re-packs every ARC archive that matches a pattern: unpacks it into
// the scratch directory "\temp.$$$", packs the members back, puts the
// archive's date, time and attributes back and empties the scratch directory.
#include <strings.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/archive_step.h"
#include "batch/archivers.h"
#include "batch/break_handlers.h"
#include "batch/job_log.h"
#include "batch/run_end.h"
#include "batch/shell.h"
#include "batch/worklist.h"
#include "machine/identity_text.h"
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

// What the scratch directory holds, for the exit cleanup: whether its
// members may be the only copy of an archive's, or copies of an archive
// known intact.
enum class ScratchHolds {
  kCopies,     // nothing, or members of an archive known intact
  kUnpacking,  // the unpacker runs, or ran: intact while the archive is as it was
  kPacking,    // the packer runs: intact while the archive is as it was (before its commit)
  kOnlyCopy,   // the archive changed, or the packer failed: the members stay
};
ScratchHolds Scratch = ScratchHolds::kCopies;

bool ArchiveAsItWas();

// Deletes every file of the scratch directory, by its full name, without a
// word on the screen; true when each one went. The names are read whole
// before the first delete, so that no delete can disturb the search.
bool EmptyScratchQuietly() {
  std::vector<Text255> names;
  support::SearchRecord rec;
  support::FindFirstMatch(Text255(kScratch) + "\\*.*", 63, rec);
  while (support::LastDosError == 0) {
    if (rec.name != "." && rec.name != "..") names.push_back(Text255(kScratch) + "\\" + Text255(rec.name));
    support::FindNextMatch(rec);
  }
  bool all = true;
  for (const Text255& name : names) {
    support::TextFile entry;
    support::BindFile(entry, name);
    support::DeleteFile(entry);
    all = support::PendingIoError() == 0 && all;
  }
  return all;
}

void ExitCleanup() {
  BeginExitCleanup();
  // Before the archive's date and attributes are put back: that moves its
  // change time, and the comparison with its state before the unpack would
  // fail.
  bool members_intact = Scratch == ScratchHolds::kCopies ||
                        ((Scratch == ScratchHolds::kUnpacking || Scratch == ScratchHolds::kPacking) && ArchiveAsItWas());
  PutBackOwedArchive();
  DeleteEmptyJobLog();
  if (DeleteList.mode != support::FileMode::kClosed) support::CloseTextFile(DeleteList);
  support::PendingIoError();
  // Only this run's own delete list: a refused start leaves another's, or
  // a stray one, for the user to see; a symlink at a work name is another
  // program's entry and stays.
  if (DeleteListCreated && !LinkStandsAt(kDeleteListName)) {
    support::TextFile list;
    support::BindFile(list, kDeleteListName);
    support::DeleteFile(list);
    ReportLeftBehind("\\DELETES.$$$", support::PendingIoError());
  }
  DeleteWorklist();
  // Out of the scratch directory first (the last delete pass ends in it),
  // then the scratch directory by its full name, so that a failed change
  // cannot make another directory of that name the one removed.
  support::ChangeDir("\\");
  support::PendingIoError();
  if (ScratchCreated) {
    // Members that are copies of an intact archive go, so that a break
    // does not block the next run; members that may be the only copy stay.
    if (members_intact) EmptyScratchQuietly();
    support::RemoveDir(kScratch);
    machine::Word code = support::PendingIoError();
    if (code != 0 && code != machine::kPathNotFound) {
      if (ScratchIsEmpty()) {
        ReportLeftBehind("\\TEMP.$$$", code);
      } else if (!members_intact) {
        TellOnStandardError(kScratch, "holds the members of " + ArchiveName.str() +
                                          ", which may be their only copy; check them, then remove it");
      } else {
        TellOnStandardError(kScratch, "members of an intact archive that could not be removed; remove it");
      }
    }
  }
  support::ChangeDir(RootOfDefaultDrive);
  support::ChangeDir(StartDirectory);
  EndExitCleanup();
}

void RequireFreeWorkNames() {
  // A symlink at a work name (which a search may not even show) is named
  // with its reason; nothing is ever written through one.
  for (const char* name : {kScratch, "\\arcstodo.$$$", kDeleteListName}) RefuseLinkAt(name);
  // What each work name is, and what to do about one that is there.
  struct WorkName {
    const char* name;
    machine::Word attributes;
    const char* advice;
  };
  static constexpr WorkName kWorkNames[] = {
      {kScratch, 16,
       "exists: the scratch folder of a kelmor run that was stopped or whose packer failed, or of one running "
       "now; when none runs on this drive, keep what you need of the members in it, then remove it"},
      {"\\arcstodo.$$$", 63,
       "exists: the worklist of a run that was stopped, or of one running now; when none runs on this drive, "
       "remove it"},
      {kDeleteListName, 63,
       "exists: the delete list of a kelmor run that was stopped, or of one running now; when none runs on "
       "this drive, remove it"},
  };
  bool taken = false;
  for (const WorkName& w : kWorkNames) {
    support::SearchRecord rec;
    support::FindFirstMatch(w.name, w.attributes, rec);
    if (support::LastDosError != 0) continue;
    taken = true;
    TellOnStandardError(Text255("\\") + Text255(rec.name), w.advice);
  }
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
  unsetenv(std::string(machine::kArchiveIdentityVariable).c_str());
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
  support::BindWorkFile(DeleteList, kDeleteListName);
  support::CreateTextFile(DeleteList);
  machine::Word list_code = support::PendingIoError();
  DeleteListCreated = DeleteListCreated || list_code == 0;
  Text255 working = support::GetCurrentDir(0);
  // A symlink put in the scratch directory's place would lead the pass into
  // another directory: it is not entered.
  if (LinkStandsAt(kScratch)) {
    support::SetIoError(machine::kSymlinkAtName);
  } else {
    support::ChangeDir(kScratch);
  }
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

// The archive as it stands: what the host tells of it beyond DOS (a file
// put under the name, or one written again in place with its time put back,
// shows only there), or, when the machine cannot tell that, its attribute
// word, stamp and length in bytes.
struct ArchiveState {
  bool host_known = false;
  machine::HostIdentity host;
  machine::Word attr = 0;
  machine::DWord stamp = 0;
  machine::DWord size = 0;
};

bool SameState(const ArchiveState& now, const ArchiveState& then) {
  if (now.host_known != then.host_known) return false;
  if (now.host_known) return machine::Unchanged(now.host, then.host);
  return now.attr == then.attr && now.stamp == then.stamp && now.size == then.size;
}

// Reads the state of the archive of ArchiveName; false when it cannot be
// read whole (nothing pending afterwards). The host identity tells every
// change (a write moves the modification time, an attribute or a time put
// back the change time); the machine's DOS calls serve when it cannot be had.
bool ReadArchiveState(ArchiveState* state) {
  if (support::Machine().GetHostIdentity(ArchiveName.str(), &state->host) == machine::kOk) {
    state->host_known = true;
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

// Starts the packer with the archive's identity as this run checked it
// after the unpack, in the one variable its -a reads: it then refuses to
// commit over an archive that another program changed after that check.
// The variable is this start's alone: the run drops any value it was
// started with (InitJob), and none stays for the next archiver.
void RunPacker(const std::string& pack, const ArchiveState& checked) {
  const std::string name(machine::kArchiveIdentityVariable);
  if (checked.host_known) setenv(name.c_str(), machine::IdentityText(checked.host).c_str(), 1);
  struct Unset {
    const std::string& name;
    ~Unset() { unsetenv(name.c_str()); }
  } unset{name};
  RunArchiver(pack, false);
}

// After a packer that failed: the archive's date, time and attributes go
// back unless another program changed the archive since this run checked
// it (its packer then refused to commit); what that program left is its own.
void RestoreUnlessChanged(const ArchiveState& checked) {
  ArchiveState now;
  if (!checked.host_known || (ReadArchiveState(&now) && SameState(now, checked))) {
    RestoreArchive(128);
    return;
  }
  ArchiveStateOwed = false;
  ReleaseArchive();
  ShowMessage(ArchiveName + " changed by another program; not put back");
}

// The archive's state before its unpacking, for the exit cleanup.
ArchiveState StateBeforeUnpack;
bool StateBeforeUnpackKnown = false;

// True when the archive in hand is known to be as it was before its
// unpacking: the members in the scratch directory are then copies.
bool ArchiveAsItWas() {
  ArchiveState now;
  return StateBeforeUnpackKnown && ReadArchiveState(&now) && SameState(now, StateBeforeUnpack);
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
      LogForReason(ArchiveName, kCommandTooLong);
      continue;
    }
    // Unpacking takes a while, and nothing stops a program outside the
    // machine from writing the archive meanwhile: the members unpacked
    // before are then not packed into what it wrote.
    ArchiveState after;
    ArchiveState& before = StateBeforeUnpack;
    bool known = ReadArchiveState(&before);
    StateBeforeUnpackKnown = known;
    Scratch = ScratchHolds::kUnpacking;
    RunArchiver(unpack, false);
    ++Counts.processed;
    if (DosResult != 0) {
      // The unpacker rejected the archive; what it left are copies.
      Scratch = ScratchHolds::kCopies;
      LogFailedArchive(ArchiveName);
    } else if (known && (!ReadArchiveState(&after) || !SameState(after, before))) {
      Scratch = ScratchHolds::kOnlyCopy;
      // What was unpacked may now be the only copy of the archive as it
      // was (the change may have been a damage): it stays, as after a
      // failed packer, and the run stops.
      ShowMessage(ArchiveName + " changed while it was unpacked; not packed");
      LogFailedArchive(ArchiveName);
      ArchiveStateOwed = false;  // its date, time and attributes are what that program left
      ReleaseArchive();
      StoppedOnError = true;
      stop_loop = true;
      continue;
    } else {
      ShowMessage("Kelmor pass...");
      Scratch = ScratchHolds::kPacking;
      RunPacker(pack, after);
      if (DosResult != 0) {
        // A packer that refused the archive changed nothing: it is logged,
        // and its members go as after a good pack. Only when the archive
        // is seen as it was before the unpacking: what the packer says is
        // not taken on trust.
        ArchiveState now;
        bool refused_unchanged =
            DosResult == kPackerRefused && known && ReadArchiveState(&now) && SameState(now, before);
        Scratch = refused_unchanged ? ScratchHolds::kCopies : ScratchHolds::kOnlyCopy;
        LogFailedArchive(ArchiveName);
        if (!refused_unchanged) {
          // The unpacked members may be the only intact copy: they stay in
          // the scratch directory, and the run stops before the next archive.
          RestoreUnlessChanged(after);
          StoppedOnError = true;
          stop_loop = true;
          continue;
        }
        RestoreArchive(128);
      } else {
        Scratch = ScratchHolds::kCopies;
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
  Scratch = ScratchHolds::kCopies;
  StateBeforeUnpack = ArchiveState();
  StateBeforeUnpackKnown = false;
  RunTool(dos, Tool::kKelmor, &InitJob, &RunJob);
}
}  // namespace tools
