#include "batch/worklist.h"

#include "batch/break_handlers.h"
#include "batch/folder_walk.h"
#include "batch/host_hints.h"
#include "batch/job_log.h"
#include "batch/run_end.h"
#include "batch/shell.h"
#include "support/paths.h"
#include "support/runtime.h"

namespace batch {

support::TextFile ArcWorklist;
machine::Byte ArchivesFound = 0;

namespace {

constexpr std::string_view kWorklistName = "\\arcstodo.$$$";
constexpr machine::Word kListAllAttributes = 63;

bool worklist_bound = false;
bool worklist_created = false;  // by this run: only then is one that stays news
// False once the change into the pattern's directory failed.
bool entered = true;
support::SearchRecord search;
// True from a first match until the search has given its last one.
bool search_open = false;
// The pattern actually searched; see EnterPatternDirectory.
Text255 searched_pattern;

// A directory part that names a place relative to the current directory
// (ARCS, ..\ARCS, C:ARCS), as opposed to a root-based one (\ARCS, C:\ARCS)
// or a bare drive (C:).
bool IsRelativeDirectory(const Text255& dir) {
  std::string_view d = dir.view();
  if (d.empty()) return false;
  if (d.size() >= 2 && d[1] == ':') d.remove_prefix(2);
  return !d.empty() && d.front() != '\\';
}

}  // namespace

Text255 SearchPattern() { return support::ApplyExtension(support::ArgText(1), "ARC"); }

void EnterPatternDirectory() {
  Text255 dir = support::DirectoryPart(support::ArgText(1));
  searched_pattern = SearchPattern();
  support::ChangeDir(dir);
  entered = !support::IoErrorPending();
  if (!entered) HintAtTooDeep(dir);
  // Once the program stands in a relative directory part it must not be
  // applied a second time by the search (ARCS\A* would look in ARCS\ARCS),
  // so the search then takes the name alone, with the drive if one was given.
  if (IsRelativeDirectory(dir) && !support::IoErrorPending()) {
    Text255 pattern = searched_pattern;
    std::size_t name_start = dir.size() + 1;  // skip the directory part
    if (name_start <= pattern.size() && pattern.At(name_start) == '\\') ++name_start;
    Text255 drive = (dir.size() >= 2 && dir.At(2) == ':') ? dir.Left(2) : Text255();
    searched_pattern = drive + pattern.Copy(name_start, 255);
  }
}

void StopAtUnenterableDirectory() {
  machine::Word code = support::PendingIoError();
  if (code == 0) return;
  Text255 dir = support::DirectoryPart(support::ArgText(1));
  support::SearchRecord probe;
  support::FindFirstMatch(support::WithTrailingBackslash(dir) + "*.*", kListAllAttributes, probe);
  machine::Word found = support::LastDosError;
  if (found == machine::kOk || found == machine::kNoMoreFiles) ReportDosError(static_cast<std::int16_t>(code));
  // The screen says only "No ARC files to process...", as for an empty
  // folder; the exit status and standard error tell the difference.
  Counts.folder_missing = true;
  if (!Counts.pattern_hinted) TellOnStandardError(dir, "no such folder");
}

void CreateWorklist() {
  support::BindWorkFile(ArcWorklist, kWorklistName);
  worklist_bound = true;
  support::CreateTextFile(ArcWorklist);
  worklist_created = !support::IoErrorPending();
}

namespace {
// The next match after the first, in its full name: from the folder walk
// under -r, otherwise from the search of the pattern's folder.
bool NextMatch(Text255* name) {
  if (RecurseIntoFolders) return NextFolderMatch(name);
  support::FindNextMatch(search);
  if (support::LastDosError != 0) return false;
  *name = support::ExpandPath(Text255(search.name));
  return true;
}

void WriteFound(bool found, const Text255& name) {
  ArchivesFound = found ? 1 : 0;
  if (ArchivesFound) {
    ++Counts.found;
    support::WriteTextLine(ArcWorklist, name);
  }
}

// The name part of a pattern, without drive or directory.
Text255 NamePart(const Text255& pattern) {
  std::string_view p = pattern.view();
  std::size_t cut = p.find_last_of(":\\");
  return Text255(std::string(cut == std::string_view::npos ? p : p.substr(cut + 1)));
}
}  // namespace

void BeginWorklist() {
  Counts.searched = true;
  if (!entered) {
    ArchivesFound = 0;
    return;
  }
  if (searched_pattern.empty()) searched_pattern = SearchPattern();
  Text255 name;
  bool found;
  if (RecurseIntoFolders) {
    // The walk starts in the pattern's folder, where the change put the program.
    StartFolderWalk(NamePart(searched_pattern));
    found = NextFolderMatch(&name);
  } else {
    ReportUnshowableMatches(searched_pattern);
    support::FindFirstMatch(searched_pattern, kListAllAttributes, search);
    found = support::LastDosError == 0;
    if (found) name = support::ExpandPath(Text255(search.name));
  }
  WriteFound(found, name);
  search_open = ArchivesFound == 1;
}

void CompleteWorklist() {
  Text255 name;
  do {
    bool found = NextMatch(&name);
    WriteFound(found, name);
  } while (ArchivesFound == 1);
  search_open = false;
}

void CountUnlistedMatches() {
  Text255 name;
  while (search_open) {
    search_open = NextMatch(&name);
    if (search_open) ++Counts.found;
  }
}

void StartWorklist() {
  CreateWorklist();
  ReportPendingIoErrorAt(kWorklistName);
  BeginWorklist();
}

bool FinishWorklist() {
  if (ArchivesFound == 0) {
    ShowMessage("No ARC files to process...");
    return false;
  }
  CompleteWorklist();
  support::CloseTextFile(ArcWorklist);
  // A list the disk could not hold whole would pass for fewer archives.
  ReportPendingIoError();
  return true;
}

void DeleteWorklist() {
  if (!worklist_bound) return;
  if (ArcWorklist.mode != support::FileMode::kClosed) support::CloseTextFile(ArcWorklist);
  support::PendingIoError();
  // A symlink at the name is another program's entry, never this run's list.
  if (LinkStandsAt(kWorklistName)) return;
  support::DeleteFile(ArcWorklist);
  machine::Word code = support::PendingIoError();
  if (worklist_created) ReportLeftBehind("\\ARCSTODO.$$$", code);
}

void ForgetWorklist() {
  worklist_bound = false;
  worklist_created = false;
  entered = true;
  searched_pattern = Text255();
  search_open = false;
  ForgetFolderWalk();
  ArcWorklist = support::TextFile();
  ArchivesFound = 0;
}

bool MoreToRead(support::TextFile& list) {
  support::PendingIoError();
  return !support::TextFileEnd(list) && StopRequested == 0;
}

bool OpenListForReading(support::TextFile& list) {
  support::PendingIoError();
  support::OpenTextForReading(list);
  const machine::Word code = support::PendingIoError();
  // A symlink put at the list's name since it was written would give
  // another file's lines as the archives to change: the run ends instead.
  if (code == machine::kSymlinkAtName) StopAtLink(list.name);
  return code == 0;
}

bool ReadListLine(support::TextFile& list, Text255* line) {
  support::PendingIoError();
  *line = support::ReadTextLine(list);
  return support::PendingIoError() == 0;
}

}  // namespace batch
