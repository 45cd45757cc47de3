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
/// ReportPendingIoError after an operation on name: a sharing violation
/// also names the host file another run holds on standard error.
void ReportPendingIoErrorAt(const Text255& name);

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
