// What the loader puts into the program segment prefix and the environment
// block: the command tail and the environment strings, built from the boot
// configuration.
#ifndef ARCSWEEP_MACHINE_PROGRAM_ENV_H_
#define ARCSWEEP_MACHINE_PROGRAM_ENV_H_

#include <string>
#include <string_view>
#include <vector>

#include "machine/boot_config.h"

namespace machine {

/// Longest command tail a program segment prefix holds (without the CR).
inline constexpr std::size_t kMaxCommandTail = 126;
/// An environment block stays below this many bytes.
inline constexpr std::size_t kEnvironmentLimit = 32000;

/// The words of a command tail, split at blanks and tabs: the one split of a
/// tail, both for the host arguments a started child gets and for the
/// archivers reading their tail.
std::vector<std::string> TailWords(std::string_view text);

/// The command tail: the host's DOS_CMDLINE when it splits into exactly the
/// arguments (a parent passes the exact tail that way), else the arguments
/// joined by single blanks (a start by hand); cut at kMaxCommandTail.
std::string CommandTail(const BootConfig& config);

/// False, and a message naming the limit, when the host arguments make a
/// command tail longer than kMaxCommandTail: the program is then not started,
/// rather than given a tail cut short. The parent's exact tail always fits.
bool CommandTailFits(const BootConfig& config, std::string* error);

/// The bytes of the environment block: COMSPEC, PATH, then every other host
/// variable as NAME=value with the name upper-cased (the host's COMSPEC, PATH
/// and DOS_CMDLINE and later duplicates of a name are left out), each with a
/// zero; then the closing zero, the word 1 and the program's DOS file name
/// with its zero. An entry that would take the block to kEnvironmentLimit is
/// left out and the following, possibly smaller, entries are still tried.
std::string EnvironmentBlock(const BootConfig& config);

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_PROGRAM_ENV_H_
