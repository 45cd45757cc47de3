// The damage sweep: corpus archives with bits flipped and bytes cut off at
// every header offset and in member data, each judged by nomarch -t and by
// our test, which must agree but for the named rows where we are stricter.
#ifndef ARCSWEEP_TESTS_ARCFMT_DAMAGE_H_
#define ARCSWEEP_TESTS_ARCFMT_DAMAGE_H_

#include <string>
#include <vector>

#include "tests/arcfmt/run.h"

namespace arcfmt_test {

struct DamageOptions {
  std::string tool;     ///< arcfmt-tool
  std::string nomarch;  ///< nomarch
  std::string work;     ///< a scratch directory
  int jobs = 4;
  int timeout = 20;     ///< seconds a single test may take
  bool arc = false;     ///< judge by `arc t` instead (nomarch does not read method 7)
  int step = 1;         ///< try every step-th damaged copy only (the sanitizer build)
  /// The outside reader's test, as the messages name it.
  const char* oracle() const { return arc ? "arc t" : "nomarch -t"; }
};

/// arc t on path (exit 0 when it finds no errors), run in the file's folder.
RunResult ArcTest(const std::string& path, int timeout);

/// Sweeps every archive; prints a summary and every disagreement, and
/// returns the number of failures (disagreements outside the named rows,
/// crashes and hangs).
int DamageSweep(const DamageOptions& options, const std::vector<std::string>& archives);

/// The named strictness rows, built from archive (a sound archive of at least
/// two members): each one reported by us as its own error, whatever nomarch
/// says (printed beside it). Returns the number of failures.
int StrictRows(const DamageOptions& options, const std::string& archive);

/// The kinds of damage judged by the content (damage_kinds.h), each written
/// to the work folder and judged by nomarch -t, arc t and our test: every
/// verdict must be the one recorded. Prints the table; returns the number of
/// failures.
int KindsTable(const DamageOptions& options);

}  // namespace arcfmt_test

#endif  // ARCSWEEP_TESTS_ARCFMT_DAMAGE_H_
