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

/// One row of arc's verbose listing.
struct Member {
  std::string name;
  std::string stowage;  ///< "--" (stored), "Packed", "Squeezed", "Crunched", ...
};

/// The members in the standard output of `arc v`, in the listing's order.
/// False when the output holds no complete listing table.
bool ParseListing(std::string_view output, std::vector<Member>* members);

/// The names of members, in their order.
std::vector<std::string> NamesOf(const std::vector<Member>& members);

}  // namespace adapters

#endif  // ARCSWEEP_ADAPTERS_ARC_ARC_OUTPUT_H_
