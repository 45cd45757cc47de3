#include "batch/archive_step.h"

#include "batch/host_options.h"
#include "batch/job_log.h"
#include "batch/run_end.h"
#include "batch/shell.h"
#include "batch/tool_profile.h"
#include "machine/shown_text.h"
#include "support/console.h"
#include "support/dos_utils.h"
#include "support/run_child.h"
#include "support/runtime.h"

namespace batch {

ArchiveInFlight InFlight[kMostInFlight];
Text255& ArchiveName = InFlight[0].ArchiveName;
support::RecordFile& ArchiveFile = InFlight[0].ArchiveFile;
machine::Word& ArchiveAttr = InFlight[0].ArchiveAttr;
machine::DWord& ArchiveStamp = InFlight[0].ArchiveStamp;
std::int16_t& DosResult = InFlight[0].DosResult;
bool& ArchiveStateOwed = InFlight[0].ArchiveStateOwed;
void (*BeforeTellingOfArchive)() = nullptr;

namespace {
constexpr machine::Word kSkipBits = machine::kAttrReadOnly | machine::kAttrHidden | machine::kAttrSystem;
constexpr std::size_t kProgramMax = 63;
constexpr std::size_t kFileNameMax = 79;
constexpr std::size_t kTailMax = 126;
constexpr std::int16_t kPathNotFound = 3;

// Shows and settles the archives before this one when several run at once.
void BeforeTelling() {
  if (BeforeTellingOfArchive != nullptr) BeforeTellingOfArchive();
}

// The same, for a pass-over, which only counts unless the run is verbose:
// the archivers in flight need not wait for a silent one.
void BeforeTellingOfPassOver() {
  if (Verbose) BeforeTelling();
}

// The exit word of a child ended by Ctrl-C or Ctrl-Break (a break signal on the host).
constexpr std::int16_t kEndedByBreak = 0x0100;
// The interpreter ends with 255 when the program it started ended by a break.
constexpr std::int16_t kInterpreterBreakEnd = 255;

// The reason an attribute word that passes an archive over gives, the
// first in the summary's order.
PassOver AttributeReason(machine::Word attr) {
  if ((attr & machine::kAttrDirectory) != 0) return PassOver::kFolder;
  if ((attr & machine::kAttrReadOnly) != 0) return PassOver::kReadOnly;
  if ((attr & machine::kAttrHidden) != 0) return PassOver::kHidden;
  return PassOver::kSystem;
}

}  // namespace

// Holds the archive's directory entry, so that no other run reads or puts
// back its date, time and attributes while this one works on it. A missing
// archive is left to the steps after, which pass it over as before. One
// another run holds is named on standard error whatever the verbosity: the
// user did not ask for it to be left.
bool ArchiveInFlight::HoldArchive() {
  machine::Dos& dos = support::Machine();
  machine::DosError err = dos.HoldEntry(ArchiveName.str(), &ArchiveHold);
  if (err == machine::kOk) {
    ArchiveHeld = true;
    return true;
  }
  if (err == machine::kFileNotFound || err == machine::kPathNotFound) return true;
  BeforeTelling();
  std::string host;
  if (dos.HostPath(ArchiveName.str(), &host) != machine::kOk) host = ArchiveName.str();
  if (err == machine::kSharingViolation) {
    CountPassOver(PassOver::kHeld, host, /*tell=*/true);
    return false;
  }
  std::string line = std::string(CurrentTool().program) + ": " + machine::ShownText(host) + ": cannot be held (" +
                     DosErrorText(static_cast<std::int16_t>(err)).str() + ")\n";
  WriteStandardError(line);
  CountPassOver(PassOver::kCannotOpen, host);
  return false;
}

// An archive passed over after its hold was taken lets go of it at once.
bool ArchiveInFlight::PassOverHeldArchive(PassOver reason) {
  Release();
  BeforeTellingOfPassOver();
  PassOverArchive(ArchiveName, reason);
  return false;
}

void ArchiveInFlight::Release() {
  if (!ArchiveHeld) return;
  ArchiveHeld = false;
  support::Machine().ReleaseEntry(ArchiveHold);
}

bool ArchiveInFlight::Prepare(machine::Word record_size, bool log_long_name) {
  Release();
  // What a record still owed belongs to the archive it held before (one its
  // archiver left untouched): kept, it would put that archive's stamp on
  // this one should the run end before this one is done.
  ArchiveStateOwed = false;
  if (ArchiveName.size() > kFileNameMax) {
    if (log_long_name) {
      BeforeTelling();
      LogForReason(ArchiveName, kNameTooLong);
    } else {
      BeforeTellingOfPassOver();
      PassOverArchive(ArchiveName, PassOver::kTooLong);
    }
    return false;
  }
  // Held before its attributes are read: another run's restore, or its
  // packer, may not land between this reading and the putting back.
  if (!HoldArchive()) return false;
  support::BindFile(ArchiveFile, ArchiveName);
  ArchiveAttr = support::GetFileAttributes(ArchiveFile);
  // Attributes or a stamp that cannot be read could not be put back.
  if (support::LastDosError != 0) return PassOverHeldArchive(PassOver::kCannotOpen);
  if ((ArchiveAttr & (kSkipBits | machine::kAttrDirectory)) != 0) return PassOverHeldArchive(AttributeReason(ArchiveAttr));
  support::OpenRecordFile(ArchiveFile, record_size);
  if (support::PendingIoError() != 0) return PassOverHeldArchive(PassOver::kCannotOpen);
  ArchiveStamp = support::GetFileStamp(ArchiveFile);
  bool stamped = support::LastDosError == 0;
  support::CloseRecordFile(ArchiveFile);
  support::PendingIoError();
  if (!stamped) return PassOverHeldArchive(PassOver::kCannotOpen);
  ArchiveStateOwed = true;
  return true;
}

void ArchiveInFlight::Restore(machine::Word record_size) {
  ArchiveStateOwed = false;
  support::PendingIoError();
  support::OpenRecordFile(ArchiveFile, record_size);
  machine::Word reopen = support::PendingIoError();
  bool stamped = false;
  if (reopen == 0) {
    support::SetFileStamp(ArchiveFile, ArchiveStamp);
    stamped = support::LastDosError == 0;
    support::CloseRecordFile(ArchiveFile);
    support::PendingIoError();
  }
  support::BindFile(ArchiveFile, ArchiveName);
  support::SetFileAttributes(ArchiveFile, ArchiveAttr);
  machine::Word attr_error = support::LastDosError;
  bool attributed = attr_error == 0;
  // An archive the archiver removed has nothing to put back; any other
  // failure is named, so that the user can mend it.
  bool gone = reopen == machine::kFileNotFound && attr_error == machine::kFileNotFound;
  Release();
  if (gone) {
    support::SetIoError(reopen);
    return;
  }
  if (!stamped || !attributed) ShowMessage(Text255("Date, time and attributes not put back: ") + ArchiveName);
  // Left pending as before: the loops clear it.
  if (reopen != 0) support::SetIoError(reopen);
}

bool PrepareArchive(machine::Word record_size, bool log_long_name) {
  return InFlight[0].Prepare(record_size, log_long_name);
}

void RestoreArchive(machine::Word record_size) { InFlight[0].Restore(record_size); }

void ReleaseArchive() { InFlight[0].Release(); }

void PutBackOwedArchive() {
  for (ArchiveInFlight& archive : InFlight) {
    if (archive.ArchiveStateOwed) archive.Restore(1);
  }
}

void ForgetArchivesInFlight() {
  for (ArchiveInFlight& archive : InFlight) {
    archive.ArchiveStateOwed = false;
    archive.ArchiveFile = support::RecordFile();
  }
}

bool CommandFits(std::string_view command, bool via_interpreter) {
  std::size_t blank = command.find(' ');
  std::string_view program = command.substr(0, blank);
  // A cut program name would start another program or none, for every
  // archive alike: that is an archiver that cannot be started.
  if (program.size() > kProgramMax) ReportDosError(kPathNotFound);
  if (via_interpreter && support::EnvValue("COMSPEC").size() > kProgramMax) ReportDosError(kPathNotFound);
  if (command.size() > Text255::kMax) return false;
  if (via_interpreter) return command.size() + 3 <= kTailMax;  // "/C " + command
  std::string_view tail = blank == std::string_view::npos ? std::string_view() : command.substr(blank + 1);
  return tail.size() <= kTailMax;
}

void RunArchiver(const Text255& command, bool via_interpreter) {
  DosResult = support::RunChild(command, via_interpreter);
  support::RefreshConsole();
  if (DosResult != support::kChildRan) ReportDosError(DosResult);
  DosResult = static_cast<std::int16_t>(support::ChildExitWord());
  // An archiver the run's own break ended failed no archive: the run stops
  // here, showing "^C" as DOS does, and its exit cleanup puts back the
  // archive's date, time and attributes. An end by a break the run never
  // saw stays the archiver's verdict.
  bool break_end = DosResult == kEndedByBreak || (via_interpreter && DosResult == kInterpreterBreakEnd);
  if (break_end && BreakSeen()) {
    support::BreakCheck();
    support::HaltProgram(kExitStopped);
  }
}

}  // namespace batch
