// Reading what arc prints. Its exit status is its error count modulo 256,
// so a test is judged by the count on its last line, and a listing by its
// table.
#ifndef ARCSWEEP_ADAPTERS_ARC_ARC_OUTPUT_H_
#define ARCSWEEP_ADAPTERS_ARC_ARC_OUTPUT_H_

#include <string>
#include <string_view>
#include <vector>

namespace adapters {

enum class TestVerdict {
  kClean,       ///< the last line says "No errors detected"
  kErrors,      ///< it says "One error detected" or "N errors detected"
  kUnreadable,  ///< it says neither: arc could not read the archive as one
};

struct TestReport {
  TestVerdict verdict = TestVerdict::kUnreadable;
  long errors = 0;                         ///< the count on the last line
  std::vector<std::string> failed_members; ///< "Testing file:" entries not followed by "okay"
};

/// Judges the standard output of `arc t` (with or without its "w" modifier).
TestReport JudgeTest(std::string_view output);

/// The member names of the standard output of `arc l`, in the listing's
/// order. False when the output holds no complete listing table.
bool ParseListing(std::string_view output, std::vector<std::string>* names);

}  // namespace adapters

#endif  // ARCSWEEP_ADAPTERS_ARC_ARC_OUTPUT_H_
