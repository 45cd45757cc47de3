// The archive an adapter is asked about: its DOS name as the tool gave it
// and the host file that name resolves to on the machine's drives.
#ifndef ARCSWEEP_ADAPTERS_ARC_ARCHIVE_PATH_H_
#define ARCSWEEP_ADAPTERS_ARC_ARCHIVE_PATH_H_

#include <string>
#include <string_view>

#include "machine/dos.h"

namespace adapters {

struct ArchivePath {
  std::string dos;      ///< the DOS path, with ".ARC" added when its name had no extension
  std::string host;     ///< the host path it resolves to
  bool exists = false;  ///< a file of that name is there
};

/// dos_path with ".ARC" appended when its last name has no dot.
std::string WithArcExtension(std::string_view dos_path);

/// Resolves named (a DOS path) on dos. A missing archive keeps the host
/// path of its directory and gets its name in upper case, as the machine
/// creates names. False and a reason when the directory is missing, the
/// name is a directory, or the path cannot be resolved.
bool ResolveArchive(machine::Dos& dos, std::string_view named, ArchivePath* out, std::string* error);

/// The host path of an existing directory named by a DOS path; false and a reason otherwise.
bool ResolveDirectory(machine::Dos& dos, std::string_view named, std::string* host, std::string* error);

}  // namespace adapters

#endif  // ARCSWEEP_ADAPTERS_ARC_ARCHIVE_PATH_H_
