// The entry of the four archiver programs.
#ifndef ARCSWEEP_ARCHIVERS_ARCHIVER_ENTRY_H_
#define ARCSWEEP_ARCHIVERS_ARCHIVER_ENTRY_H_

#include <string_view>

#include "archivers/request.h"
#include "machine/dos.h"

namespace archivers {

/// Runs the archiver of role on dos: reads the command tail from the program
/// segment prefix, watches for a break, runs the job and ends through
/// dos.Terminate with its exit status, or by SIGINT after a break stopped
/// it. name is the program's DOS name, for messages.
[[noreturn]] void ArchiverMain(machine::Dos& dos, Role role, const char* name);

/// Boots the DOS machine of the process and runs ArchiverMain on it.
int RunArchiver(int argc, char** argv, Role role, const char* name);

/// One program, four names.
struct ArchiverName {
  Role role;
  const char* dos_name;  ///< "PKPAK.EXE" and so on, for messages
};

/// The archiver a program file of that host path is, from its last name
/// (any case, ".EXE" optional); false for a name that is none of the four.
bool ArchiverByName(std::string_view host_path, ArchiverName* out);

/// The main of the installed program: one file under the four names (hard
/// links), which plays the archiver its name says.
int RunArchiverByName(int argc, char** argv);

}  // namespace archivers

#endif  // ARCSWEEP_ARCHIVERS_ARCHIVER_ENTRY_H_
