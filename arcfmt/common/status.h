// What went wrong with an archive, a member or a file, told with the member's
// name and the file offset.
#ifndef ARCSWEEP_ARCFMT_COMMON_STATUS_H_
#define ARCSWEEP_ARCFMT_COMMON_STATUS_H_

#include <cstdint>
#include <string>

namespace arcfmt {

enum class Error {
  kOk = 0,
  kReadFailed,         ///< the archive or an input file could not be read
  kWriteFailed,        ///< the output could not be written (a full disk included)
  kNotArchive,         ///< an empty file, or one whose first byte is no entry marker
  kBadHeader,          ///< where an entry must start, a byte that is not the marker 1Ah
  kTruncatedHeader,    ///< the file ends inside an entry header
  kSizePastEnd,        ///< a member's compressed size reaches past the end of the file
  kNoEndEntry,         ///< the file ends where the next entry should start
  kUnsupportedMethod,  ///< a method the library does not decode (10 to 19, 30 and above)
  kBadData,            ///< compressed data that cannot be decoded
  kTruncatedData,      ///< compressed data that ends before its member does
  kBadLength,          ///< the decoded length is not the header's
  kBadCrc,             ///< the decoded CRC-16 is not the header's
  kBadComment,         ///< a comment trailer whose records do not fit the file
  kBadInfo,            ///< an informational entry (20 to 29) whose records do not hold together
  kBadArgument,        ///< a request the format cannot hold (a name that is not 8.3, a comment too long)
  kTooLarge,           ///< an archive that would be longer than kMaxArchiveSize (4 GiB - 1 bytes)
};

/// The result of a library call: kOk, or an error with where it was found.
struct Status {
  Error error = Error::kOk;
  std::string member;        ///< the member concerned, "" when none
  std::uint64_t offset = 0;  ///< file offset of the entry (or byte) concerned
  int method = 0;            ///< the method, for kUnsupportedMethod
  std::string detail;        ///< more words, for kReadFailed, kWriteFailed, kBadInfo and kBadArgument

  bool ok() const { return error == Error::kOk; }
  /// True for errors that mean the archive itself is damaged.
  bool damaged() const;
  /// One line for the user, e.g. "A.TXT: CRC error (entry at offset 1234)" or
  /// "unsupported method 10 (B.TXT at offset 29)".
  std::string Message() const;
};

/// A Status of error at offset for member, with detail's words.
Status MakeError(Error error, std::string member = {}, std::uint64_t offset = 0, std::string detail = {});

}  // namespace arcfmt

#endif  // ARCSWEEP_ARCFMT_COMMON_STATUS_H_
