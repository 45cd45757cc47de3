// The archive a caller expects -a to find: a program that checked the
// archive before it started the packer (kelmor, after its unpack) names the
// file it checked, so that what another program did in between is never
// packed over.
#ifndef ARCSWEEP_ARCHIVERS_EXPECTED_ARCHIVE_H_
#define ARCSWEEP_ARCHIVERS_EXPECTED_ARCHIVE_H_

#include <optional>
#include <string>
#include <string_view>

#include "archivers/job.h"
#include "machine/dos.h"

namespace archivers {

/// The value of name (upper case) in the program's DOS environment block;
/// nothing when the block holds no such entry.
std::optional<std::string> DosEnvironmentValue(machine::Dos& dos, std::string_view name);

/// Reads ARCSWEEP_ARCHIVE_IDENTITY (machine/identity_text.h) for the
/// archive at path: true with *expected empty without the variable, true
/// with it set for a valid value; false, with the refusal in *end, for a
/// value that is no identity (nothing is then changed).
bool ReadExpectedArchive(const JobContext& ctx, const std::string& path,
                         std::optional<machine::HostIdentity>* expected, JobEnd* end);

}  // namespace archivers

#endif  // ARCSWEEP_ARCHIVERS_EXPECTED_ARCHIVE_H_
