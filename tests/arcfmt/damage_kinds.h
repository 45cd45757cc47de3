// The kinds of damage where our verdict follows the content, as nomarch and
// arc decode it: each as a small damaged archive with the verdicts the two
// readers gave it, run live against them by an oracle test and in memory by
// the regression tests.
#ifndef ARCSWEEP_TESTS_ARCFMT_DAMAGE_KINDS_H_
#define ARCSWEEP_TESTS_ARCFMT_DAMAGE_KINDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "arcfmt/common/status.h"

namespace arcfmt_test {

struct DamageKind {
  std::string kind;    ///< which of the kinds
  std::string damage;  ///< what was changed
  std::vector<std::uint8_t> archive;
  bool nomarch_passes;  ///< nomarch -t's verdict
  bool arc_passes;      ///< arc t's verdict
  arcfmt::Error ours;   ///< our test's verdict, members and comment trailer (kOk: sound)
};

/// Every row, in a fixed order.
std::vector<DamageKind> DamageKinds();

}  // namespace arcfmt_test

#endif  // ARCSWEEP_TESTS_ARCFMT_DAMAGE_KINDS_H_
