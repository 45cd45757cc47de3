// Telling a pattern the shell expanded from one the user quoted, before the
// machine boots: an unquoted * becomes the names of the working directory's
// entries, in the order the shell sorts them.
#ifndef ARCSWEEP_BATCH_SHELL_EXPANSION_H_
#define ARCSWEEP_BATCH_SHELL_EXPANSION_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace batch {

/// How many arguments, from the first on, are the shell's expansion of a
/// wildcard in the host working directory: the longest run of names of
/// existing entries there (files, folders, any link) that stands in an order
/// a shell sorts its matches in. 0 when fewer than two do, so that a pattern
/// that names one file, or a member that happens to lie beside the archives,
/// is run as written.
std::size_t ShellExpandedRun(const std::vector<std::string>& args);

/// The length of the longest prefix of names that stands in an order a shell
/// could have sorted its matches in: byte order (LC_COLLATE=C, dash), the
/// collation of the locale the environment names, or, for a locale this host
/// does not have installed, the dictionary orders such locales use (case
/// folded, with or without the punctuation). Exposed for tests.
std::size_t SortedPrefix(const std::vector<std::string>& names);

/// name with every byte a terminal may take as a command (the C0 controls,
/// DEL and the C1 controls 80h-9Fh) shown as "?", for standard error.
std::string ShownHostName(std::string_view name);

}  // namespace batch

#endif  // ARCSWEEP_BATCH_SHELL_EXPANSION_H_
