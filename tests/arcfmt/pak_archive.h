// Archives of crushed (method 10) and distilled (method 11) members for the
// tests: the library reads these methods but never writes them, so the
// fixtures are made here, and unar judges them.
#ifndef ARCSWEEP_TESTS_ARCFMT_PAK_ARCHIVE_H_
#define ARCSWEEP_TESTS_ARCFMT_PAK_ARCHIVE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace arcfmt_test {

struct PakMember {
  std::string name;  ///< as stored (upper case, 8.3)
  std::vector<std::uint8_t> data;
  bool stored = false;  ///< written as method 2 (a lead member unar recognises the archive by)
};

/// The stored bytes of data in method 10 or 11; false when the crusher could
/// not follow its table on this input (rare; see CrushEncoder).
bool PakData(int method, const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>* stored);

/// A whole archive: every member in method (or stored), dated 15 Jun 1994 12:34:56, then
/// the end entry. False as PakData.
bool PakArchive(int method, const std::vector<PakMember>& members, std::vector<std::uint8_t>* archive);

}  // namespace arcfmt_test

#endif  // ARCSWEEP_TESTS_ARCFMT_PAK_ARCHIVE_H_
