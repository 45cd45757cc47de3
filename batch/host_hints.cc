/*
 * Turns conditions the DOS side reports only by code, or not at all, into lines on standard error
 * that name host paths. Most checks follow one path: a DOS name is made absolute, the machine is
 * asked about it, HostPathOf translates it and HostHint writes the line. Reports of unshowable
 * names go through CountPassOver instead and also raise the run's counts.
 * RefuseWriteProtectedWorkPlaces alone can end the run, so it has to come before the work files
 * are created.
 */
#include "batch/host_hints.h"

#include <array>
#include <cctype>
#include <vector>

#include "batch/run_end.h"
#include "batch/shell.h"
#include "batch/shell_expansion.h"
#include "batch/tool_profile.h"
#include "support/dos_utils.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/program_search.h"
#include "support/runtime.h"

namespace batch {
namespace {

// The DOS directory attribute bit: a search given it returns subdirectories as well as ordinary
// files.
constexpr machine::Word kDirectoriesToo = 16;
/// The longest current directory DOS keeps, after "X:\".
constexpr std::size_t kMaxDirDepth = 64;
/// The longest program name a start takes.
constexpr std::size_t kMaxProgramName = 63;

// The drive letter a DOS path names, or the current drive's.
char DriveOf(const Text255& path) {
  // A pattern such as "d:\X*" gives 'D'; "\BBS\*" has no colon in second place and falls to the
  // current drive.
  std::string_view p = path.view();
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
  }
  return support::CurrentDriveLetter();
}

// The machine numbers drives from 1 for A:, so 'C' becomes 3. The letter has to be upper case: 'c'
// would become 35.
bool DriveWriteProtected(char letter) {
  return support::Machine().WriteProtected(static_cast<machine::Byte>(letter - 'A' + 1));
}

// One line for a work place on a write-protected drive; true when it was.
bool RefusalAt(char letter, std::string_view name, std::string_view what) {
  if (!DriveWriteProtected(letter)) return false;
  std::string root = HostPathOf(Text255(std::string(1, letter) + ":\\"));
  HostHint(HostPathOf(Text255(std::string(1, letter) + ":\\" + std::string(name))),
           std::string(what) + " would be written in the root of drive " + letter + ":, the host's " + root +
               ", which is write-protected; cd into the collection, or set DOS_DRIVE_C to the folder that holds it");
  return true;
}

// dir as an absolute DOS path with "." and ".." taken out.
std::string CanonicalDir(const Text255& dir) {
  // Relies on ExpandPath putting "X:\" in front, since the first three characters are copied
  // unread. "C:\A\B\..\C" collects A and B, drops B at "..", adds C and comes out as "C:\A\C". A
  // ".." at the root is ignored, and empty names from doubled or trailing backslashes vanish, so
  // the length of the result measures the true depth.
  std::string full = support::ExpandPath(dir).str();
  std::vector<std::string> names;
  std::size_t at = 3;  // after "X:\"
  while (at <= full.size()) {
    std::size_t end = full.find('\\', at);
    if (end == std::string::npos) end = full.size();
    std::string name = full.substr(at, end - at);
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    at = end + 1;
  }
  std::string out = full.substr(0, 3);
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? "\\" : "") + names[i];
  return out;
}

}  // namespace

void HostHint(const std::string& host_path, const std::string& reason) {
  std::string line = std::string(CurrentTool().program) + ": " + ShownHostName(host_path) + ": " + reason + "\n";
  WriteStandardError(line);
}

std::string HostPathOf(const Text255& dos_name) {
  std::string host;
  // An unresolvable name comes back in its DOS form, so a hint still has something to show.
  if (support::Machine().HostPath(dos_name.view(), &host) != machine::kOk) return dos_name.str();
  return host;
}

void RefuseWriteProtectedWorkPlaces() {
  if (support::ArgCount() == 0) return;  // the usage screen says more
  const ToolProfile& tool = CurrentTool();
  // Both places are checked before the run halts, so a user with two protected drives sees both
  // lines at once. A tool without a log name is checked for its worklist only.
  bool refused = false;
  if (!tool.log_name.empty()) refused = RefusalAt(support::CurrentDriveLetter(), tool.log_name, "the job log");
  if (RefusalAt(DriveOf(support::ArgText(1)), "ARCSTODO.$$$", "the worklist")) refused = true;
  if (refused) support::HaltProgram(kExitRefused);
}

void HintAtHeldName(machine::Word code, const Text255& dos_name) {
  if (code != machine::kSharingViolation) return;
  HostHint(HostPathOf(support::ExpandPath(dos_name)),
           "held by another run that is still going (DOS error 32); wait for it to end");
}

void HintAtTooDeep(const Text255& dir) {
  std::string canonical = CanonicalDir(dir);
  // The three characters of "X:\" don't count: "C:\BBS" is 3 deep. A depth of 64 is still
  // accepted, 65 gets the hint.
  std::size_t depth = canonical.size() - 3;
  if (depth <= kMaxDirDepth) return;
  // The search only tests whether the folder exists. An empty result (kNoMoreFiles) still proves
  // that it does; any other error means depth may not be the reason, so nothing is said.
  support::SearchRecord probe;
  support::FindFirstMatch(Text255(canonical + "\\*.*"), kDirectoriesToo, probe);
  if (support::LastDosError != machine::kOk && support::LastDosError != machine::kNoMoreFiles) return;
  HostHint(HostPathOf(Text255(canonical)),
           "the folder is " + std::to_string(depth) + " characters deep on " + canonical.substr(0, 2) +
               " and DOS enters at most " + std::to_string(kMaxDirDepth) +
               "; set a DOS_DRIVE_x letter to a folder nearer to it and name that drive in the pattern");
}

void ReportUnshowableMatches(const Text255& pattern) {
  std::vector<std::string> hidden;
  if (support::Machine().HiddenHostNames(pattern.view(), /*folders_only=*/false, &hidden) != machine::kOk) return;
  // Named whatever the verbosity: the user set nothing that leaves them out.
  for (const std::string& host_path : hidden) CountPassOver(PassOver::kNameDosCannotShow, host_path, /*tell=*/true);
  // The DOS search never delivers these names, so they have to be added to the found count here,
  // or the summary would show more archives passed over than found.
  const auto n = static_cast<unsigned>(hidden.size());
  Counts.found += n;
  Counts.unshowable += n;
}

void HintAtUnreachableArchivers() {
  const ToolProfile& tool = CurrentTool();
  Text255 own = support::OwnDirectory();
  if (own.empty()) return;
  std::vector<std::array<const char*, 2>> roles;  // each with its preferred name first
  if (tool.needs_unpacker) roles.push_back({"PKUNPAK.EXE", "PKXARC.EXE"});
  if (tool.needs_packer) roles.push_back({"PKPAK.EXE", "PKARC.EXE"});
  for (const auto& role : roles) {
    for (const char* name : role) {
      std::string full = support::WithTrailingBackslash(own).str() + name;
      machine::Word attr = 0;
      // Only a name too long to start is of interest, so the length is tested first and the
      // machine is asked only about those. With a directory of 53 characters including its
      // backslash, PKUNPAK.EXE makes 64 and is reported if present, while PKXARC.EXE makes 63 and
      // is skipped as startable.
      if (full.size() <= kMaxProgramName || support::Machine().GetAttributes(full, &attr) != machine::kOk ||
          (attr & machine::kAttrDirectory) != 0) {
        continue;
      }
      HostHint(HostPathOf(Text255(full)),
               std::string("lies beside the tool, but its DOS name ") + full + " is " + std::to_string(full.size()) +
                   " characters and DOS starts a program by at most " + std::to_string(kMaxProgramName) +
                   "; install into a shorter folder, or map a free drive letter x to this folder "
                   "(DOS_DRIVE_x) and set DOS_PATH to x:\\");
      break;  // one line for each archiver the tool needs
    }
  }
}

}  // namespace batch
