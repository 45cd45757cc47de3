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

/// The message ReportDosError shows for code.
Text255 DosErrorText(std::int16_t code);
/// Shows the message for code and halts with 0.
[[noreturn]] void ReportDosError(std::int16_t code);

/// Ends the run through ReportDosError when an I/O error code is pending.
void ReportPendingIoError();

/// Shows "Logging error..." and appends "ERROR IN FILE - " + name to the log.
void LogFailedArchive(const Text255& name);

/// Opens the log, creating it when missing; a failure goes to ReportDosError.
void OpenJobLog();

/// Deletes an empty log, or points the user to one with entries.
void ReportJobLog();

}  // namespace batch

#endif  // ARCSWEEP_BATCH_JOB_LOG_H_
