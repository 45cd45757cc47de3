// KELMOR: re-packs every ARC archive that matches a pattern: unpacks it into
// the scratch directory "\temp.$$$", packs the members back, puts the
// archive's date, time and attributes back and empties the scratch directory.
// With several archivers at once each archive in flight has a slot of its
// own: its scratch folder ("\temp.$$$", then "\temp.$01" to "\temp.$99")
// and its delete list, both as long as those of the first slot, so that no
// command tail grows.
#include <strings.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/archive_step.h"
#include "batch/archivers.h"
#include "batch/break_handlers.h"
#include "batch/host_options.h"
#include "batch/job_log.h"
#include "batch/jobs_loop.h"
#include "batch/run_end.h"
#include "batch/shell.h"
#include "batch/worklist.h"
#include "machine/dos.h"
#include "machine/identity_text.h"
#include "support/console.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/run_child.h"
#include "support/runtime.h"
#include "tools/programs.h"

namespace {

using namespace batch;

// The packers' exit status for a request refused before anything was
// changed (pkpak(1)): a self-extracting archive, a read-only one, ...
constexpr std::int16_t kPackerRefused = 2;
// One scratch folder per archive in flight, each named in the 8.3 form of
// the first: "$$$", then two digits from 01 to 99 as its extension.
constexpr unsigned kMostSlots = 100;

// What the scratch directory holds, for the exit cleanup: whether its
// members may be the only copy of an archive's, or copies of an archive
// known intact.
enum class ScratchHolds {
  kCopies,     // nothing, or members of an archive known intact
  kUnpacking,  // the unpacker runs, or ran: intact while the archive is as it was
  kPacking,    // the packer runs: intact while the archive is as it was (before its commit)
  kOnlyCopy,   // the archive changed, or the packer failed: the members stay
};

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

// Where one archive in flight stands with several archivers at once.
enum class Stage {
  kFree,       // no archive
  kUnpacking,  // its unpacker runs
  kPacking,    // its packer runs
  kEnded,      // nothing of it runs any more: its turn may come
};

// One archive's work names and what they hold. A run with one archiver at
// a time uses the first slot only; its archive is the first record of
// InFlight, as for every loop of that kind.
struct Slot {
  unsigned index = 0;
  // The work names as the screen shows them and the archivers get them.
  Text255 scratch_text;  // "\temp.$$$" or "\temp.$NN"
  Text255 list_text;     // "\deletes.$$$" or "\deletes.$NN"
  // The same names in the case the machine stores a name it makes, for this
  // run's own calls: each is then found by its first lookup, where the
  // lower-case form is looked for in vain first.
  Text255 scratch;    // "\TEMP.$$$" or "\TEMP.$NN"
  Text255 list_name;  // "\DELETES.$$$" or "\DELETES.$NN"
  support::TextFile DeleteList;
  bool DeleteListCreated = false;
  // The scratch directory is this run's own only once its MakeDir succeeded:
  // a run refused at its work names must not name another run's as left behind.
  bool ScratchCreated = false;
  ScratchHolds Scratch = ScratchHolds::kCopies;
  // The archive's state before its unpacking, for the exit cleanup.
  ArchiveState StateBeforeUnpack;
  bool StateBeforeUnpackKnown = false;

  // With several archivers at once only.
  Stage stage = Stage::kFree;
  machine::Word unpacker = 0;  // the machine's numbers of its archivers
  machine::Word packer = 0;
  bool unpacker_held = false;  // a number whose buffers are still to be let go
  bool packer_held = false;
  std::int16_t unpack_exit = 0;
  std::int16_t pack_exit = 0;
  bool changed = false;               // another program wrote the archive while it was unpacked
  bool pack_started = false;          // its packer was started
  std::int16_t pack_start_error = 0;  // the start error of a packer that could not be started
  std::int16_t unpack_start_error = 0;  // that of an unpacker whose start failed after StartChild returned
  ArchiveState after;                 // the state checked after the unpack, as the packer is told it
  // Its "Get archive pass..." and "Next file to process is" lines wait for
  // the archives before it.
  bool announce_owed = false;
  // The lines of archives passed over silently after it, shown after its own.
  std::vector<Text255> trailer;

  ArchiveInFlight& archive() const { return InFlight[index]; }
};
Slot Slots[kMostSlots];
// How many archives this run re-packs at once: 1 with one archiver at a
// time, else what the machine lets run at once, 100 at most.
unsigned SlotCount = 1;

// The upper-case form of a work name, as messages show the names.
Text255 Shown(const Text255& name) {
  Text255 up = name;
  for (std::size_t i = 1; i <= up.size(); ++i) {
    char c = up.At(i);
    if (c >= 'a' && c <= 'z') up.SetAt(i, static_cast<char>(c - 'a' + 'A'));
  }
  return up;
}

// The extension of slot n's work names: "$$$" for the first, "$01" to "$99" after it.
std::string SlotExtension(unsigned n) {
  if (n == 0) return "$$$";
  return std::string("$") + static_cast<char>('0' + n / 10) + static_cast<char>('0' + n % 10);
}

// True when name (a root entry's 8.3 name) is base with one of the slots'
// extensions: another run's work name, or one a stopped run left.
bool IsSlotName(const Text255& name, const char* base) {
  const std::string ext = name.str().substr(name.str().find('.') + 1);
  const std::string stem = name.str().substr(0, name.str().find('.'));
  if (strcasecmp(stem.c_str(), base) != 0 || ext.size() != 3 || ext[0] != '$') return false;
  if (ext == "$$$") return true;
  const bool digits = ext[1] >= '0' && ext[1] <= '9' && ext[2] >= '0' && ext[2] <= '9';
  return digits && ext != "$00";
}

void NameSlots() {
  for (unsigned n = 0; n < kMostSlots; ++n) {
    Slots[n] = Slot();
    Slots[n].index = n;
    Slots[n].scratch_text = "\\temp." + SlotExtension(n);
    Slots[n].list_text = "\\deletes." + SlotExtension(n);
    Slots[n].scratch = Shown(Slots[n].scratch_text);
    Slots[n].list_name = Shown(Slots[n].list_text);
  }
}

bool ScratchIsEmpty(const Text255& scratch);
bool ArchiveAsItWas(const Slot& slot);
void AwaitSlotsAtExit();

// Deletes every file of the scratch directory, by its full name, without a
// word on the screen; true when each one went. The names are read whole
// before the first delete, so that no delete can disturb the search.
bool EmptyScratchQuietly(const Text255& scratch) {
  std::vector<Text255> names;
  support::SearchRecord rec;
  support::FindFirstMatch(scratch + "\\*.*", 63, rec);
  while (support::LastDosError == 0) {
    if (rec.name != "." && rec.name != "..") names.push_back(scratch + "\\" + Text255(rec.name));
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

// True when the members in slot's scratch directory are copies of an
// archive known intact. Read before the archive's date and attributes are
// put back: that moves its change time, and the comparison with its state
// before the unpack would fail.
bool MembersIntact(const Slot& slot) {
  return slot.Scratch == ScratchHolds::kCopies ||
         ((slot.Scratch == ScratchHolds::kUnpacking || slot.Scratch == ScratchHolds::kPacking) &&
          ArchiveAsItWas(slot));
}

// Removes slot's scratch directory, emptied first when its members are
// copies; what stays is named.
void RemoveScratch(const Slot& slot, bool members_intact) {
  // Members that are copies of an intact archive go, so that a break
  // does not block the next run; members that may be the only copy stay.
  if (members_intact) EmptyScratchQuietly(slot.scratch);
  support::RemoveDir(slot.scratch);
  machine::Word code = support::PendingIoError();
  if (code == 0 || code == machine::kPathNotFound) return;
  if (ScratchIsEmpty(slot.scratch)) {
    ReportLeftBehind(Shown(slot.scratch), code);
  } else if (!members_intact) {
    TellOnStandardError(slot.scratch, "holds the members of " + slot.archive().ArchiveName.str() +
                                          ", which may be their only copy; check them, then remove it");
  } else {
    TellOnStandardError(slot.scratch, "members of an intact archive that could not be removed; remove it");
  }
}

void ExitCleanup() {
  // No archive's state is judged or put back while an archiver still works on it.
  AwaitSlotsAtExit();
  BeginExitCleanup();
  bool members_intact[kMostSlots];
  for (unsigned n = 0; n < kMostSlots; ++n) members_intact[n] = MembersIntact(Slots[n]);
  PutBackOwedArchive();
  DeleteEmptyJobLog();
  for (unsigned n = 0; n < kMostSlots; ++n) {
    Slot& slot = Slots[n];
    if (slot.DeleteList.mode != support::FileMode::kClosed) support::CloseTextFile(slot.DeleteList);
    support::PendingIoError();
    // Only this run's own delete list: a refused start leaves another's, or
    // a stray one, for the user to see; a symlink at a work name is another
    // program's entry and stays.
    if (slot.DeleteListCreated && !LinkStandsAt(slot.list_name)) {
      support::TextFile list;
      support::BindFile(list, slot.list_name);
      support::DeleteFile(list);
      ReportLeftBehind(Shown(slot.list_name), support::PendingIoError());
    }
  }
  DeleteWorklist();
  // Out of the scratch directory first (the last delete pass ends in it),
  // then each scratch directory by its full name, so that a failed change
  // cannot make another directory of that name the one removed.
  support::ChangeDir("\\");
  support::PendingIoError();
  for (unsigned n = 0; n < kMostSlots; ++n) {
    if (Slots[n].ScratchCreated) RemoveScratch(Slots[n], members_intact[n]);
  }
  support::ChangeDir(RootOfDefaultDrive);
  support::ChangeDir(StartDirectory);
  EndExitCleanup();
}

void RequireFreeWorkNames() {
  // A symlink at a work name (which a search may not even show) is named
  // with its reason; nothing is ever written through one. The names of the
  // slots this run may use are checked; the others it never opens.
  RefuseLinkAt("\\arcstodo.$$$");
  for (unsigned n = 0; n < SlotCount; ++n) {
    RefuseLinkAt(Slots[n].scratch);
    RefuseLinkAt(Slots[n].list_name);
  }
  // What each work name is, and what to do about one that is there. The
  // slots' names are found by one search each; an entry of the same stem
  // with another extension is not a work name.
  struct WorkName {
    const char* pattern;
    const char* stem;  // nullptr: the pattern is the one name
    machine::Word attributes;
    const char* advice;
  };
  static constexpr WorkName kWorkNames[] = {
      {"\\temp.$*", "temp", 16,
       "exists: the scratch folder of a kelmor run that was stopped or whose packer failed, or of one running "
       "now; when none runs on this drive, keep what you need of the members in it, then remove it"},
      {"\\arcstodo.$$$", nullptr, 63,
       "exists: the worklist of a run that was stopped, or of one running now; when none runs on this drive, "
       "remove it"},
      {"\\deletes.$*", "deletes", 63,
       "exists: the delete list of a kelmor run that was stopped, or of one running now; when none runs on "
       "this drive, remove it"},
  };
  bool taken = false;
  for (const WorkName& w : kWorkNames) {
    support::SearchRecord rec;
    support::FindFirstMatch(w.pattern, w.attributes, rec);
    while (support::LastDosError == 0) {
      if (w.stem == nullptr || IsSlotName(Text255(rec.name), w.stem)) {
        taken = true;
        TellOnStandardError(Text255("\\") + Text255(rec.name), w.advice);
      }
      if (w.stem == nullptr) break;
      support::FindNextMatch(rec);
    }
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
  SlotCount = 1;
  if (Jobs != 1) {
    SlotCount = support::Machine().SetChildLimit(static_cast<machine::Word>(Jobs));
    if (SlotCount > kMostSlots) SlotCount = kMostSlots;
  }
  RequireFreeWorkNames();
  unsetenv(std::string(machine::kArchiveIdentityVariable).c_str());
  HookBreakHandlers();
  ArchivesFound = 0;
  StopRequested = 0;
  StartWorklist();
  LocateArchivers();
}

// True when the scratch directory holds nothing but "." and "..".
bool ScratchIsEmpty(const Text255& scratch) {
  support::SearchRecord rec;
  support::FindFirstMatch(scratch + "\\*.*", 63, rec);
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
// the reason is shown unless a break stopped the pass. With several
// archivers at once the pass always ends in the working directory: the
// next archiver may start before the worklist's next line is read.
bool DeleteWorkFiles(Slot& slot, bool at_once) {
  support::TextFile& list = slot.DeleteList;
  const Text255& scratch = slot.scratch;
  const Text255& list_name = slot.list_name;
  support::PendingIoError();  // a code left by an untested step must not stop the pass
  support::BindWorkFile(list, list_name);
  support::CreateTextFile(list);
  machine::Word list_code = support::PendingIoError();
  slot.DeleteListCreated = slot.DeleteListCreated || list_code == 0;
  Text255 working = support::GetCurrentDir(0);
  // A symlink put in the scratch directory's place would lead the pass into
  // another directory: it is not entered.
  if (LinkStandsAt(scratch)) {
    support::SetIoError(machine::kSymlinkAtName);
  } else {
    support::ChangeDir(scratch);
  }
  // Only a successful change into the scratch directory may be listed:
  // nothing outside it is ever deleted.
  machine::Word scratch_code = support::PendingIoError();
  bool in_scratch = scratch_code == 0;
  // The pass deletes what it wrote, once the list stands whole on the disk
  // (where the next run finds it if this one is stopped): the lines are
  // kept as they were written rather than read back.
  std::vector<Text255> lines;
  auto list_entry = [&](const support::SearchRecord& rec) {
    lines.push_back(support::ExpandPath(Text255(rec.name)));
    support::WriteTextLine(list, lines.back());
  };
  if (list_code == 0 && in_scratch) {
    support::SearchRecord rec;
    support::FindFirstMatch("*.*", 63, rec);
    if (support::LastDosError == 0 && rec.name != ".") list_entry(rec);
    for (;;) {
      support::FindNextMatch(rec);
      if (support::LastDosError != 0) break;
      if (rec.name != "..") list_entry(rec);
    }
  }
  support::CloseTextFile(list);
  if (list_code == 0) list_code = support::PendingIoError();
  const bool listed = list_code == 0 && in_scratch;
  ShowMessage("Delete work files pass...");
  support::WriteTextLine(support::Output);
  if (list_code != 0) {
    ReportPassTrouble(Text255("Cannot write ") + slot.list_text, list_code);
  } else if (!in_scratch) {
    ReportPassTrouble(Text255("Cannot enter ") + slot.scratch_text, scratch_code);
  }
  bool ok = listed;
  // Every entry listed whole and deleted: the directory is empty without
  // searching it again.
  bool emptied = listed;
  std::size_t done = 0;
  if (listed) {
    for (; done < lines.size() && StopRequested == 0; ++done) {
      const Text255& line = lines[done];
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
    if (done < lines.size()) emptied = false;
  }
  support::PendingIoError();
  if (at_once || !support::TextFileEnd(ArcWorklist)) support::ChangeDir(working);
  support::PendingIoError();
  if (!ok || StopRequested != 0) return false;
  if (emptied || ScratchIsEmpty(scratch)) return true;
  ShowMessage(slot.scratch_text + " is not empty...");
  return false;
}

bool SameState(const ArchiveState& now, const ArchiveState& then) {
  if (now.host_known != then.host_known) return false;
  if (now.host_known) return machine::Unchanged(now.host, then.host);
  return now.attr == then.attr && now.stamp == then.stamp && now.size == then.size;
}

// Reads the state of the archive of name; false when it cannot be read
// whole (nothing pending afterwards). The host identity tells every change
// (a write moves the modification time, an attribute or a time put back the
// change time); the machine's DOS calls serve when it cannot be had.
bool ReadArchiveState(const Text255& name, ArchiveState* state) {
  if (support::Machine().GetHostIdentity(name.str(), &state->host) == machine::kOk) {
    state->host_known = true;
    return true;
  }
  support::RecordFile file;
  support::BindFile(file, name);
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

// True when slot's archive is known to be as it was before its unpacking:
// the members in its scratch directory are then copies.
bool ArchiveAsItWas(const Slot& slot) {
  ArchiveState now;
  return slot.StateBeforeUnpackKnown && ReadArchiveState(slot.archive().ArchiveName, &now) &&
         SameState(now, slot.StateBeforeUnpack);
}

// True when another program wrote slot's archive while it was unpacked;
// slot.after is then the state its packer is told of.
bool ChangedWhileUnpacked(Slot& slot) {
  slot.after = ArchiveState();
  return slot.StateBeforeUnpackKnown && (!ReadArchiveState(slot.archive().ArchiveName, &slot.after) ||
                                         !SameState(slot.after, slot.StateBeforeUnpack));
}

std::string UnpackCommand(const Slot& slot) {
  return UnpackerPath.str() + " -r " + slot.archive().ArchiveName.str() + " " + slot.scratch_text.str();
}

std::string PackCommand(const Slot& slot) {
  return PackerPath.str() + " -a " + slot.archive().ArchiveName.str() + " " + slot.scratch_text.str() + "\\*.*";
}

// The archive's identity as this run checked it after the unpack, in the
// one variable the packer's -a reads, for the packer's start alone: it then
// refuses to commit over an archive that another program changed after that
// check. The run drops any value it was started with (InitJob), and none
// stays for the next archiver.
class IdentityForPacker {
 public:
  explicit IdentityForPacker(const ArchiveState& checked) {
    if (checked.host_known) setenv(name_.c_str(), machine::IdentityText(checked.host).c_str(), 1);
  }
  ~IdentityForPacker() { unsetenv(name_.c_str()); }
  IdentityForPacker(const IdentityForPacker&) = delete;
  IdentityForPacker& operator=(const IdentityForPacker&) = delete;

 private:
  const std::string name_{machine::kArchiveIdentityVariable};
};

// After a packer that failed: the archive's date, time and attributes go
// back unless another program changed the archive since this run checked
// it (its packer then refused to commit); what that program left is its own.
void RestoreUnlessChanged(ArchiveInFlight& archive, const ArchiveState& checked) {
  ArchiveState now;
  if (!checked.host_known || (ReadArchiveState(archive.ArchiveName, &now) && SameState(now, checked))) {
    archive.Restore(128);
    return;
  }
  archive.ArchiveStateOwed = false;
  archive.Release();
  ShowMessage(archive.ArchiveName + " changed by another program; not put back");
}

// What follows an unpacker's end.
enum class AfterUnpack { kPack, kDeletePass, kStop };

// Counts the archive and logs one its unpacker rejected. One that another
// program changed while it was unpacked stops the run: what was unpacked
// may now be the only copy of the archive as it was (the change may have
// been a damage), and it stays, as after a failed packer.
AfterUnpack SettleUnpacked(Slot& slot, std::int16_t result, bool changed) {
  ArchiveInFlight& archive = slot.archive();
  ++Counts.processed;
  if (result != 0) {
    // The unpacker rejected the archive; what it left are copies.
    slot.Scratch = ScratchHolds::kCopies;
    LogFailedArchive(archive.ArchiveName);
    return AfterUnpack::kDeletePass;
  }
  if (!changed) return AfterUnpack::kPack;
  slot.Scratch = ScratchHolds::kOnlyCopy;
  ShowMessage(archive.ArchiveName + " changed while it was unpacked; not packed");
  LogFailedArchive(archive.ArchiveName);
  archive.ArchiveStateOwed = false;  // its date, time and attributes are what that program left
  archive.Release();
  StoppedOnError = true;
  return AfterUnpack::kStop;
}

// After the packer ended with result: the archive's date, time and
// attributes go back. False when the run stops before the next archive.
bool SettlePacked(Slot& slot, std::int16_t result) {
  ArchiveInFlight& archive = slot.archive();
  if (result == 0) {
    slot.Scratch = ScratchHolds::kCopies;
    archive.Restore(128);
    return true;
  }
  // A packer that refused the archive changed nothing: it is logged, and
  // its members go as after a good pack. Only when the archive is seen as
  // it was before the unpacking: what the packer says is not taken on trust.
  ArchiveState now;
  bool refused_unchanged = result == kPackerRefused && slot.StateBeforeUnpackKnown &&
                           ReadArchiveState(archive.ArchiveName, &now) && SameState(now, slot.StateBeforeUnpack);
  slot.Scratch = refused_unchanged ? ScratchHolds::kCopies : ScratchHolds::kOnlyCopy;
  LogFailedArchive(archive.ArchiveName);
  if (refused_unchanged) {
    archive.Restore(128);
    return true;
  }
  // The unpacked members may be the only intact copy: they stay in the
  // scratch directory, and the run stops before the next archive.
  RestoreUnlessChanged(archive, slot.after);
  StoppedOnError = true;
  return false;
}

void RepackOneAtATime() {
  Slot& slot = Slots[0];
  bool stop_loop = false;
  while (MoreToRead(ArcWorklist) && !stop_loop) {
    ShowMessage("Get archive pass...");
    if (!ReadListLine(ArcWorklist, &ArchiveName)) break;
    ShowMessage(Text255("Next file to process is ") + ArchiveName);
    if (!PrepareArchive(128, /*log_long_name=*/true)) continue;
    std::string unpack = UnpackCommand(slot);
    std::string pack = PackCommand(slot);
    // Both lines must reach their archiver whole before anything is unpacked,
    // so that an archive is never unpacked without being packed again.
    if (!CommandFits(unpack, false) || !CommandFits(pack, false)) {
      LogForReason(ArchiveName, kCommandTooLong);
      continue;
    }
    // Unpacking takes a while, and nothing stops a program outside the
    // machine from writing the archive meanwhile: the members unpacked
    // before are then not packed into what it wrote.
    slot.StateBeforeUnpackKnown = ReadArchiveState(ArchiveName, &slot.StateBeforeUnpack);
    slot.Scratch = ScratchHolds::kUnpacking;
    RunArchiver(unpack, false);
    const bool changed = DosResult == 0 && ChangedWhileUnpacked(slot);
    AfterUnpack next = SettleUnpacked(slot, DosResult, changed);
    if (next == AfterUnpack::kStop) break;
    if (next == AfterUnpack::kPack) {
      ShowMessage("Kelmor pass...");
      slot.Scratch = ScratchHolds::kPacking;
      {
        IdentityForPacker identity(slot.after);
        RunArchiver(pack, false);
      }
      if (!SettlePacked(slot, DosResult)) break;
    }
    if (!DeleteWorkFiles(slot, /*at_once=*/false)) {
      StoppedOnError = StopRequested == 0;
      stop_loop = true;
    }
  }
}

// --- Several archivers at once ----------------------------------------------

// The archives in flight, as slot numbers in worklist order.
struct Queue {
  unsigned slot[kMostSlots] = {};
  unsigned head = 0;
  unsigned count = 0;
};
Queue Order;
// True between BeginChildren and EndChildren.
bool ChildrenBegun = false;
// Set once the run stops on an error of an archive: the archivers that run
// end, and none starts any more.
bool NoMoreStarts = false;
// The slot whose archive is being prepared, for the lines it owes.
Slot* Reading = nullptr;
// The most lines of silently passed-over archives one slot keeps for its
// turn; more, and the archives in flight are settled first.
constexpr std::size_t kMostTrailerLines = 512;

Slot& InOrder(unsigned i) { return Slots[Order.slot[(Order.head + i) % kMostSlots]]; }

void Announce(Slot& slot) {
  slot.announce_owed = false;
  ShowMessage("Get archive pass...");
  ShowMessage(Text255("Next file to process is ") + slot.archive().ArchiveName);
}


// Shows what an ended archiver of the slot wrote; its buffers go.
void ShowArchiver(machine::Word child, bool* held) {
  if (!*held) return;
  *held = false;
  ShowArchiverOutput(child);
}

void LetGoOfBuffers(Slot& slot) {
  if (slot.unpacker_held) support::Machine().ReleaseChild(slot.unpacker);
  if (slot.packer_held) support::Machine().ReleaseChild(slot.packer);
  slot.unpacker_held = slot.packer_held = false;
}

// The slot's unpacker ended: the archive's state is checked at once, and
// its packer starts unless the archive changed or the run stops.
void Unpacked(Slot& slot) {
  slot.stage = Stage::kEnded;
  if (slot.unpack_exit != 0) return;
  slot.changed = ChangedWhileUnpacked(slot);
  if (slot.changed || NoMoreStarts || BreakSeen()) return;
  slot.Scratch = ScratchHolds::kPacking;
  IdentityForPacker identity(slot.after);
  support::ChildStart started = support::StartChild(Text255(PackCommand(slot)), false, ArchiverCapture(), &slot.packer);
  if (started != support::kChildRan) {
    slot.pack_start_error = started;
    return;
  }
  slot.packer_held = slot.pack_started = true;
  slot.stage = Stage::kPacking;
}

// Notes the end of an archiver of the slots, or the failure of its start
// (waited is then its error): the slot is left as a start that failed at
// once leaves it, and the machine has forgotten the child.
void NoteEnded(machine::Word child, machine::Word exit_word, support::ChildStart waited) {
  for (Slot& slot : Slots) {
    if (waited != support::kChildRan) {
      if (slot.stage == Stage::kUnpacking && slot.unpacker == child) {
        slot.unpacker_held = false;
        slot.unpack_start_error = waited;
      } else if (slot.stage == Stage::kPacking && slot.packer == child) {
        slot.packer_held = slot.pack_started = false;
        slot.pack_start_error = waited;
      } else {
        continue;
      }
      slot.stage = Stage::kEnded;
      return;
    }
    if (slot.stage == Stage::kUnpacking && slot.unpacker == child) {
      slot.unpack_exit = static_cast<std::int16_t>(exit_word);
      Unpacked(slot);
      return;
    }
    if (slot.stage == Stage::kPacking && slot.packer == child) {
      slot.pack_exit = static_cast<std::int16_t>(exit_word);
      slot.stage = Stage::kEnded;
      // The packer finished: the members are copies of what the archive holds.
      if (exit_word == 0) slot.Scratch = ScratchHolds::kCopies;
      return;
    }
  }
}

// Waits until nothing of the slot's archive runs any more, starting the
// packers of other slots whose unpackers end meanwhile.
void AwaitEnded(const Slot& slot) {
  while (slot.stage != Stage::kEnded) {
    machine::Word child = 0;
    machine::Word exit_word = 0;
    support::ChildStart waited = support::WaitChild(&child, &exit_word);
    if (waited != support::kChildRan && child == 0) ReportDosError(waited);
    NoteEnded(child, exit_word, waited);
  }
}

unsigned PopHead() {
  unsigned slot = Order.slot[Order.head];
  Order.head = (Order.head + 1) % kMostSlots;
  --Order.count;
  return slot;
}

// The loop is over: the memory given back for the archivers is taken again.
support::ChildStart EndLoop() {
  BeforeTellingOfArchive = nullptr;
  if (!ChildrenBegun) return support::kChildRan;
  ChildrenBegun = false;
  for (Slot& slot : Slots) LetGoOfBuffers(slot);
  return support::EndChildren();
}

// Ends the run on a break: every archiver has ended (the machine passed the
// break on to each), the lines and output of every archive in flight are
// shown in worklist order, none is logged; the exit cleanup puts back their
// dates, times and attributes and empties the scratch folders whose members
// are copies.
[[noreturn]] void StopOnBreak() {
  for (unsigned i = 0; i < Order.count; ++i) AwaitEnded(InOrder(i));
  // The "^C" comes once, after them all.
  const machine::Byte pending = support::BreakPending.load();
  support::BreakPending = 0;
  while (Order.count != 0) {
    Slot& slot = Slots[PopHead()];
    if (slot.announce_owed) Announce(slot);
    ShowArchiver(slot.unpacker, &slot.unpacker_held);
    if (slot.pack_started) {
      // Unpacked, as with one archive at a time, it counts as processed.
      ++Counts.processed;
      ShowMessage("Kelmor pass...");
      ShowArchiver(slot.packer, &slot.packer_held);
    }
    slot.stage = Stage::kFree;
  }
  support::BreakPending = pending;
  EndLoop();
  support::BreakCheck();
  support::HaltProgram(kExitStopped);
}

void FinishSilently();

// Shows and settles the first archive in flight once nothing of it runs:
// as the loop with one archiver at a time does, from its announcement to its
// delete pass, then the lines of the archives passed over after it.
void SettleHead() {
  Slot& slot = InOrder(0);
  AwaitEnded(slot);
  if (BreakSeen()) StopOnBreak();
  PopHead();
  ArchiveInFlight& archive = slot.archive();
  if (slot.announce_owed) Announce(slot);
  if (slot.unpack_start_error != 0) {
    // As an unpacker that could not be started at once: the run ends here,
    // and the archives started after it are never its business.
    slot.stage = Stage::kFree;
    NoMoreStarts = true;
    FinishSilently();
    ReportDosError(slot.unpack_start_error);
  }
  ShowArchiver(slot.unpacker, &slot.unpacker_held);
  archive.DosResult = slot.unpack_exit;
  AfterUnpack next = SettleUnpacked(slot, slot.unpack_exit, slot.changed);
  bool go_on = next != AfterUnpack::kStop;
  if (next == AfterUnpack::kPack) {
    ShowMessage("Kelmor pass...");
    if (slot.pack_start_error != 0) ReportDosError(slot.pack_start_error);
    ShowArchiver(slot.packer, &slot.packer_held);
    archive.DosResult = slot.pack_exit;
    go_on = SettlePacked(slot, slot.pack_exit);
  }
  if (go_on && !DeleteWorkFiles(slot, /*at_once=*/true)) {
    StoppedOnError = StopRequested == 0;
    go_on = false;
  }
  slot.stage = Stage::kFree;
  if (!go_on) NoMoreStarts = true;
  // Archives after one that stopped the run were never its business.
  if (go_on) {
    for (const Text255& line : slot.trailer) ShowMessage(line);
  }
  slot.trailer.clear();
}

void SettleAll() {
  while (Order.count != 0 && !NoMoreStarts) SettleHead();
}

// After a stop on an error: the archives in flight behind the one that
// stopped the run were never reached by a run with one archiver at a time.
// Their archivers end as they would, no packer starts, nothing is shown or
// logged for them, and each gets its date, time and attributes back (unless
// another program changed it) with its scratch folder judged first.
void FinishSilently() {
  for (unsigned i = 0; i < Order.count; ++i) AwaitEnded(InOrder(i));
  while (Order.count != 0) {
    Slot& slot = Slots[PopHead()];
    ArchiveInFlight& archive = slot.archive();
    LetGoOfBuffers(slot);
    slot.stage = Stage::kFree;
    slot.trailer.clear();
    if (slot.Scratch == ScratchHolds::kUnpacking || slot.Scratch == ScratchHolds::kPacking) {
      slot.Scratch = ArchiveAsItWas(slot) ? ScratchHolds::kCopies : ScratchHolds::kOnlyCopy;
    }
    if (slot.changed) {
      archive.ArchiveStateOwed = false;
      archive.Release();
    } else if (slot.pack_started && slot.pack_exit != 0) {
      RestoreUnlessChanged(archive, slot.after);
    } else {
      archive.Restore(128);
    }
  }
}

// Before anything about the archive being prepared is told: the archives
// before it first, then its own lines.
void TellAfterEarlierArchives() {
  SettleAll();
  if (!NoMoreStarts && Reading != nullptr && Reading->announce_owed) Announce(*Reading);
}

// The same before the slot's archive is logged or its run ends: false,
// with the archive let go, when an earlier archive stopped the run.
bool CatchUp(Slot& slot) {
  SettleAll();
  if (NoMoreStarts) {
    slot.archive().ArchiveStateOwed = false;
    slot.archive().Release();
    return false;
  }
  if (slot.announce_owed) Announce(slot);
  return true;
}

// The lines a silently passed-over archive owes, after those of the last
// archive in flight.
void OweLines(const Slot& slot) {
  std::vector<Text255>& trailer = InOrder(Order.count - 1).trailer;
  trailer.push_back("Get archive pass...");
  trailer.push_back(Text255("Next file to process is ") + slot.archive().ArchiveName);
  if (trailer.size() >= kMostTrailerLines) SettleAll();
}

Slot* FreeSlot(unsigned most) {
  for (unsigned n = 0; n < most; ++n) {
    if (Slots[n].stage == Stage::kFree) return &Slots[n];
  }
  return nullptr;  // never: a slot is free whenever fewer than most are in flight
}

// Starts the slot's unpacker; false when the loop ends.
bool StartUnpacker(Slot& slot) {
  ArchiveInFlight& archive = slot.archive();
  if (!slot.ScratchCreated) {
    support::MakeDir(slot.scratch);
    machine::Word made = support::PendingIoError();
    if (made != 0) {
      if (CatchUp(slot)) ReportDosError(static_cast<std::int16_t>(made));
      return false;
    }
    slot.ScratchCreated = true;
  }
  slot.changed = slot.pack_started = false;
  slot.pack_start_error = slot.unpack_start_error = 0;
  slot.unpack_exit = slot.pack_exit = 0;
  slot.StateBeforeUnpackKnown = ReadArchiveState(archive.ArchiveName, &slot.StateBeforeUnpack);
  slot.Scratch = ScratchHolds::kUnpacking;
  support::ChildStart started =
      support::StartChild(Text255(UnpackCommand(slot)), false, ArchiverCapture(), &slot.unpacker);
  if (started != support::kChildRan) {
    if (CatchUp(slot)) ReportDosError(started);
    return false;
  }
  slot.unpacker_held = true;
  slot.stage = Stage::kUnpacking;
  Order.slot[(Order.head + Order.count) % kMostSlots] = slot.index;
  ++Order.count;
  return true;
}

void RepackAtOnce() {
  const unsigned most = SlotCount;
  if (support::ChildStart begun = support::BeginChildren(); begun != support::kChildRan) ReportDosError(begun);
  ChildrenBegun = true;
  Order = Queue();
  NoMoreStarts = false;
  BeforeTellingOfArchive = &TellAfterEarlierArchives;
  while (!BreakSeen() && !NoMoreStarts && MoreToRead(ArcWorklist)) {
    if (Order.count >= most) {
      SettleHead();
      continue;
    }
    Slot& slot = *FreeSlot(most);
    ArchiveInFlight& archive = slot.archive();
    if (!ReadListLine(ArcWorklist, &archive.ArchiveName)) {
      SettleAll();
      if (!NoMoreStarts) ShowMessage("Get archive pass...");
      break;
    }
    slot.announce_owed = true;
    if (Order.count == 0) Announce(slot);
    Reading = &slot;
    const bool ready = archive.Prepare(128, /*log_long_name=*/true);
    Reading = nullptr;
    if (!ready) {
      if (slot.announce_owed && !NoMoreStarts) OweLines(slot);
      continue;
    }
    if (NoMoreStarts || BreakSeen()) {
      archive.ArchiveStateOwed = false;
      archive.Release();
      break;
    }
    // Both lines must reach their archiver whole before anything is unpacked.
    if (!CommandFits(UnpackCommand(slot), false) || !CommandFits(PackCommand(slot), false)) {
      if (!CatchUp(slot)) break;
      LogForReason(archive.ArchiveName, kCommandTooLong);
      // Nothing ran on it: there is nothing to put back.
      archive.ArchiveStateOwed = false;
      archive.Release();
      continue;
    }
    if (!StartUnpacker(slot)) break;
  }
  if (BreakSeen() && Order.count != 0) StopOnBreak();
  SettleAll();
  // The archives behind one that stopped the run, if one did.
  FinishSilently();
  if (support::ChildStart back = EndLoop(); back != support::kChildRan) ReportDosError(back);
}

// For the exit cleanup of a run that ends inside the loop: every archiver
// still running ends as it would (no packer starts), so that no archive's
// state is judged or put back while one works on it.
void AwaitSlotsAtExit() {
  if (!ChildrenBegun) return;
  NoMoreStarts = true;
  machine::Word child = 0;
  machine::Word exit_word = 0;
  for (;;) {
    const support::ChildStart waited = support::WaitChild(&child, &exit_word);
    if (waited != support::kChildRan && child == 0) break;
    NoteEnded(child, exit_word, waited);
  }
  EndLoop();
}

void RepackArchives() {
  if (!OpenListForReading(ArcWorklist)) return;
  if (Jobs != 1) {
    RepackAtOnce();
  } else {
    RepackOneAtATime();
  }
  support::CloseTextFile(ArcWorklist);
}

void RunJob() {
  if (ArchivesFound == 0) {
    ShowMessage("No ARC files to process...");
    return;
  }
  support::MakeDir(Slots[0].scratch);
  machine::Word made = support::PendingIoError();
  Slots[0].ScratchCreated = made == 0;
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
  NameSlots();
  SlotCount = 1;
  Order = Queue();
  ChildrenBegun = false;
  NoMoreStarts = false;
  Reading = nullptr;
  RunTool(dos, Tool::kKelmor, &InitJob, &RunJob);
}
}  // namespace tools
