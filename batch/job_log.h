// DOS error reports and the job log of the tools that keep one.
#ifndef ARCSWEEP_BATCH_JOB_LOG_H_
#define ARCSWEEP_BATCH_JOB_LOG_H_

#include <cstdint>

#include "support/files.h"
#include "support/text255.h"

namespace batch {

using support::Text255;

/// The tool's log, RootOfDefaultDrive + its log name.
extern support::TextFile JobLog;
/// True when this run's OpenJobLog created the log.
extern bool JobLogCreated;

/// The message ReportDosError shows for code.
Text255 DosErrorText(std::int16_t code);
/// Shows the message for code and halts with kExitError.
[[noreturn]] void ReportDosError(std::int16_t code);

/// Ends the run through ReportDosError when an I/O error code is pending.
void ReportPendingIoError();
/// ReportPendingIoError after an open or create of the work file or log
/// name: a sharing violation also names the host file another run holds on
/// standard error, and a symlink found there (kSymlinkAtName) goes to
/// StopAtLink.
void ReportPendingIoErrorAt(const Text255& name);

/// What standard error says of a symlink found at a work file's or a log's name.
inline constexpr const char* kLinkAtNameReason = "a symbolic link stands at this name; nothing is written through it";

/// Names the symlink at name (a work file or the log, as a DOS path) on
/// standard error ("tool: host path: reason") and ends the run through
/// ReportDosError, before its first archive.
[[noreturn]] void StopAtLink(const Text255& name);

/// True when a symlink stands at name. Nothing is opened for writing; a code
/// left pending stays.
bool LinkStandsAt(const Text255& name);

/// Before the first archive: ends the run through StopAtLink when a symlink
/// stands at name.
void RefuseLinkAt(const Text255& name);

/// Appends "ERROR IN FILE - " + name to the log, then shows "Logging
/// error...", so that a break at the message cannot cost the entry.
void LogFailedArchive(const Text255& name);

/// Opens the log, creating it when missing; a failure goes to ReportDosError.
void OpenJobLog();

/// Deletes an empty log, or points the user to one with entries.
void ReportJobLog();

/// Deletes the log when this run created it and it is still empty; for the
/// exit cleanup of a run that ends before ReportJobLog.
void DeleteEmptyJobLog();

}  // namespace batch

#endif  // ARCSWEEP_BATCH_JOB_LOG_H_
