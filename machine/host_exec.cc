#include "machine/host_exec.h"

namespace machine {

HostExec::HostExec(const BootConfig& config, Dos& machine) : config_(config), machine_(machine) {}

// Placeholder until program start on the host is built.
Word HostExec::Exec(std::string_view, std::string_view) { return kInvalidFunction; }

}  // namespace machine
