#include "batch/folder_walk.h"

#include <string>
#include <vector>

#include "batch/host_hints.h"
#include "batch/run_end.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/runtime.h"

namespace batch {

bool RecurseIntoFolders = false;

namespace {

constexpr machine::Word kListAllAttributes = 63;
// Directories as well as files, but no hidden or system entry: a hidden or
// system folder is never listed, so it is passed over without a word.
constexpr machine::Word kPlainFolders = machine::kAttrDirectory;
/// The longest current directory DOS keeps, after "X:\": a folder deeper
/// than that cannot be entered, and its archives could not be named whole.
constexpr std::size_t kMaxDirDepth = 64;
/// A DOS path of at most kMaxDirDepth characters holds at most this many
/// names: the walk never holds more levels.
constexpr std::size_t kMaxLevels = kMaxDirDepth / 2 + 1;

enum class Phase { kFirstArchive, kNextArchive, kFolders };

// One folder on the walk's current path.
struct Level {
  Text255 dir;  // "C:\ARCS\SUB", or "C:\" for a root
  machine::HostIdentity id;
  bool id_known = false;
  Phase phase = Phase::kFirstArchive;
  support::SearchRecord folders;  // its subfolders, once Phase::kFolders began
};

Text255 name_pattern;
std::vector<Level> path;
// The archives of the deepest level; only one such search is open at a time.
support::SearchRecord archives;

Text255 Within(const Text255& dir, const Text255& name) { return support::WithTrailingBackslash(dir) + name; }

std::string HostJoin(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// A folder the walk cannot enter: named whatever the verbosity (the user
// did not ask for it to be left) and counted under its reason.
void PassOverFolder(const std::string& host_path, const std::string& reason, PassOver kind) {
  HostHint(host_path, reason + ", passed over");
  CountPassOver(kind, host_path);
}

// The work folders of the tools lie in the root of the drive: kelmor's
// scratch folder and the ones of its further slots. Their entries are the
// run's own, or what a stopped run left for the user to look at, and never
// part of a collection.
bool IsWorkFolderName(const std::string& name) {
  std::string upper = name;
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (upper == "TEMP.$$$") return true;
  return upper.size() == 8 && upper.compare(0, 6, "TEMP.$") == 0 && upper[6] >= '0' && upper[6] <= '9' &&
         upper[7] >= '0' && upper[7] <= '9' && upper.compare(6, 2, "00") != 0;
}

// Subfolders of dir whose names DOS cannot show: DOS never lists them, so
// they are named here rather than skipped unseen.
void ReportUnshowableFolders(const Text255& dir) {
  std::vector<std::string> hidden;
  if (support::Machine().HiddenHostNames(Within(dir, "*.*").view(), /*folders_only=*/true, &hidden) != machine::kOk) {
    return;
  }
  for (const std::string& host_path : hidden) PassOverFolder(host_path, "folder name DOS cannot show", PassOver::kNameDosCannotShow);
}

// Opens a level for the subfolder found by parent's search, unless it is
// not to be entered. Each folder of the tree is entered once, by its own
// name: a folder reached through a symlink is not entered (the machine
// shows the link as the folder it leads to, which, when it lies below the
// pattern's folder, the walk reaches where it lies; a link that leads back
// would otherwise walk the tree again), nor one that is a folder already on
// the current path (a mount of an ancestor).
void EnterSubfolder(std::size_t parent_index) {
  const Level& parent = path[parent_index];
  const std::string& name = parent.folders.name;
  if (name == "." || name == ".." || (parent.folders.attr & machine::kAttrDirectory) == 0) return;
  if (parent.dir.size() == 3 && IsWorkFolderName(name)) return;
  const std::string parent_host = HostPathOf(parent.dir);
  const std::string depth_base = parent.dir.size() == 3 ? "" : parent.dir.str().substr(3) + "\\";
  const std::size_t depth = depth_base.size() + name.size();
  if (depth > kMaxDirDepth) {
    PassOverFolder(HostJoin(parent_host, name),
                   "the folder is " + std::to_string(depth) + " characters deep on " + parent.dir.str().substr(0, 2) +
                       " and DOS enters at most " + std::to_string(kMaxDirDepth),
                   PassOver::kTooLong);
    return;
  }
  Text255 child = Within(parent.dir, Text255(name));
  // The host path the machine gives never passes through a symlink: a
  // folder reached through one has another.
  if (HostPathOf(child) != HostJoin(parent_host, name)) return;
  Level level;
  level.dir = child;
  level.id_known = support::Machine().GetHostIdentity(child.view(), &level.id) == machine::kOk;
  for (const Level& l : path) {
    if (level.id_known && l.id_known && l.id.SameFile(level.id)) return;
  }
  path.push_back(std::move(level));
}

}  // namespace

void StartFolderWalk(const Text255& pattern) {
  ForgetFolderWalk();
  name_pattern = pattern;
  path.reserve(kMaxLevels + 1);
  Level root;
  root.dir = support::GetCurrentDir(0);
  root.id_known = support::Machine().GetHostIdentity(root.dir.view(), &root.id) == machine::kOk;
  path.push_back(std::move(root));
}

bool NextFolderMatch(Text255* name) {
  while (!path.empty()) {
    const std::size_t top = path.size() - 1;
    Level& level = path[top];
    if (level.phase == Phase::kFolders) {
      support::FindNextMatch(level.folders);
    } else {
      if (level.phase == Phase::kFirstArchive) {
        Text255 pattern = Within(level.dir, name_pattern);
        ReportUnshowableMatches(pattern);
        support::FindFirstMatch(pattern, kListAllAttributes, archives);
        level.phase = Phase::kNextArchive;
        machine::Word code = support::LastDosError;
        // A subfolder the host will not let us read: its archives and
        // folders stay unknown. (The pattern's own folder is judged as
        // without -r: a folder that cannot be searched holds no archives.)
        if (code != machine::kOk && code != machine::kNoMoreFiles && top > 0) {
          PassOverFolder(HostPathOf(level.dir), "the folder cannot be searched (DOS error " + std::to_string(code) + ")",
                         PassOver::kCannotOpen);
          path.pop_back();
          continue;
        }
      } else {
        support::FindNextMatch(archives);
      }
      if (support::LastDosError == machine::kOk) {
        *name = Within(level.dir, Text255(archives.name));
        return true;
      }
      level.phase = Phase::kFolders;
      ReportUnshowableFolders(level.dir);
      support::FindFirstMatch(Within(level.dir, "*.*"), kPlainFolders, level.folders);
    }
    if (support::LastDosError != machine::kOk) {
      path.pop_back();
      continue;
    }
    EnterSubfolder(top);
  }
  return false;
}

void ForgetFolderWalk() {
  path.clear();
  archives = support::SearchRecord();
  name_pattern = Text255();
}

}  // namespace batch
