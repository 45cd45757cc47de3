// A host identity as text, for a program to hand it to the program it
// starts: kelmor tells its packer which file the archive must still be.
#ifndef ARCSWEEP_MACHINE_IDENTITY_TEXT_H_
#define ARCSWEEP_MACHINE_IDENTITY_TEXT_H_

#include <string>
#include <string_view>

#include "machine/types.h"

namespace machine {

/// The environment variable that carries the identity of the archive a
/// packer's -a must find still in place at its commit.
inline constexpr std::string_view kArchiveIdentityVariable = "ARCSWEEP_ARCHIVE_IDENTITY";

/// "DEVICE:INODE:LENGTH:LINKS:MODIFIED_NS:CHANGED_NS", each in decimal.
std::string IdentityText(const HostIdentity& identity);

/// Reads IdentityText's form back; false, and *identity untouched, for
/// anything else (a missing or extra field, a plus, a blank, an overflow).
/// The result counts as a regular file.
bool ParseIdentityText(std::string_view text, HostIdentity* identity);

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_IDENTITY_TEXT_H_
