// The entry of the four archiver programs over Debian's arc.
#ifndef ARCSWEEP_ADAPTERS_ARC_ADAPTER_ENTRY_H_
#define ARCSWEEP_ADAPTERS_ARC_ADAPTER_ENTRY_H_

#include "adapters/arc/adapter_request.h"

namespace adapters {

/// Boots the DOS machine of the process, reads the command tail (DOS_CMDLINE
/// when the tool passed it), runs the job and ends with its exit status, or
/// by the signal that ended arc. name is the program's DOS name, for messages.
int RunAdapter(int argc, char** argv, Role role, const char* name);

}  // namespace adapters

#endif  // ARCSWEEP_ADAPTERS_ARC_ADAPTER_ENTRY_H_
