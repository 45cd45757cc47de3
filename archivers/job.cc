#include "archivers/job.h"

#include <cstdio>

#include "archivers/disk_error.h"
#include "machine/shown_text.h"

namespace archivers {

void Complain(const JobContext& ctx, std::string_view archive, std::string_view message) {
  std::fflush(stdout);
  // Messages name members and quote what the archive holds.
  const std::string shown = machine::ShownText(message);
  std::fprintf(stderr, "%s: %.*s: %s\n", ctx.program.c_str(), static_cast<int>(archive.size()), archive.data(),
               shown.c_str());
}

JobEnd Fail(const JobContext& ctx, int status, std::string_view archive, std::string_view message) {
  Complain(ctx, archive, message);
  return JobEnd{status, false};
}

JobEnd Broken(const JobContext& ctx, std::string_view archive, std::string_view what) {
  Complain(ctx, archive, std::string("break: ") + std::string(what));
  return JobEnd{kExitFailed, true};
}

int StatusFor(const arcfmt::Status& status) {
  switch (status.error) {
    case arcfmt::Error::kOk:
      return kExitDone;
    case arcfmt::Error::kReadFailed:
    case arcfmt::Error::kWriteFailed:
      return kExitFailed;
    case arcfmt::Error::kBadArgument:
    case arcfmt::Error::kTooLarge:
      return kExitRefused;
    default:
      return kExitDamaged;
  }
}

std::string DosErrorText(machine::Word error) {
  switch (error) {
    case machine::kFileNotFound:
      return "file not found";
    case machine::kPathNotFound:
      return "path not found";
    case machine::kTooManyOpenFiles:
      return "too many open files";
    case machine::kAccessDenied:
      return "access denied";
    case machine::kInvalidHandle:
      return "invalid handle";
    case machine::kInvalidDrive:
      return "invalid drive";
    case machine::kNotSameDevice:
      return "not the same device";
    case machine::kSharingViolation:
      return "sharing violation: another program holds it";
    case machine::kDiskFull:
      return "disk full";
    case machine::kFileTooLarge:
      return "larger than 4 GiB - 1 bytes, the most DOS and an ARC archive hold";
    case machine::kFailOnInt24:
      return LastDiskErrorText();
  }
  return "DOS error " + std::to_string(error);
}

}  // namespace archivers
