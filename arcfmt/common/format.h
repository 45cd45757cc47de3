// The ARC archive layout: entry markers, methods and headers.
//
// An archive is a sequence of entries, each starting with the marker 1Ah and
// a method byte; method 0 ends the archive. A member header (methods 2 and
// up) holds, little-endian: the 13-byte NUL-terminated name, the compressed
// size (4), the DOS date (2) and time (2), the CRC-16 of the original data (2)
// and the original length (4): 29 bytes with marker and method. Method 1 has
// no original length (25 bytes; the length is the compressed size).
#ifndef ARCSWEEP_ARCFMT_COMMON_FORMAT_H_
#define ARCSWEEP_ARCFMT_COMMON_FORMAT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace arcfmt {

inline constexpr std::uint8_t kMarker = 0x1A;
inline constexpr std::size_t kNameField = 13;
inline constexpr std::size_t kHeaderSize = 29;     ///< marker, method and the fields of methods 2 and up
inline constexpr std::size_t kOldHeaderSize = 25;  ///< the same for method 1
inline constexpr std::size_t kEndEntrySize = 2;    ///< 1Ah 00h
/// The longest archive the format can hold: sizes, and the comment trailer's
/// offset, are 32-bit (4 GiB - 1 bytes).
inline constexpr std::uint64_t kMaxArchiveSize = 0xFFFF'FFFFu;

/// Method numbers.
enum Method : std::uint8_t {
  kEnd = 0,
  kStoredOld = 1,     ///< stored, short header
  kStored = 2,
  kPacked = 3,        ///< 90h run-length
  kSqueezed = 4,      ///< run-length, then Huffman
  kCrunchedOld = 5,   ///< 12-bit LZW, fixed table, old hash
  kCrunchedOldRle = 6,  ///< run-length, then method 5's LZW
  kCrunchedNewHash = 7, ///< as 6 with the newer hash
  kCrunched = 8,      ///< run-length, then 9- to 12-bit LZW with clear code
  kSquashed = 9,      ///< 9- to 13-bit LZW, no run-length
  kCrushed = 10,      ///< run-length, then LZW of 1- to 13-bit codes reusing little-used ones (read only)
  kDistilled = 11,    ///< LZSS with a Huffman tree of its own (read only)
};

/// True for the methods the library decodes (1 to 11; it writes 2 to 9).
constexpr bool IsDecodedMethod(int m) { return m >= 1 && m <= 11; }
/// True for ARC 6's informational entries (20 to 29): not members, kept as they are.
constexpr bool IsInfoMethod(int m) { return m >= 20 && m <= 29; }
/// ARC 6's subdirectory entry: a member header whose data is a list of
/// entries of its own (members, informational entries, subdirectories),
/// ended by kSubdirEnd (two bytes) or by a plain end entry.
inline constexpr std::uint8_t kSubdir = 30;
inline constexpr std::uint8_t kSubdirEnd = 31;

/// One entry header as stored.
struct EntryHeader {
  std::uint8_t method = 0;
  std::array<std::uint8_t, kNameField> name_field{};  ///< as stored, bytes after the NUL included
  std::uint32_t compressed_size = 0;
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  std::uint16_t crc = 0;
  std::uint32_t original_size = 0;  ///< for method 1, the compressed size

  /// The name up to its NUL (at most 12 bytes).
  std::string Name() const;
  /// Sets name_field from name (at most 12 bytes), NUL-padded.
  void SetName(std::string_view name);
  /// Header bytes of this entry on disk: 2 for the end, 25 for method 1, else 29.
  std::size_t StoredSize() const;
};

/// Parses the header bytes at p (at least StoredSize() of the method named by
/// p[1]; p[0] must be kMarker).
EntryHeader ParseHeader(const std::uint8_t* p);
/// Writes header's StoredSize() bytes at out.
void SerializeHeader(const EntryHeader& header, std::uint8_t* out);

/// True when name is a DOS 8.3 name: 1 to 8 characters, optionally a dot and
/// 1 to 3 more, none of them a control character, blank or one of
/// `" * + , / : ; < = > ? [ \ ] |`, and no second dot.
bool IsDosName(std::string_view name);
/// name in upper case (ASCII letters only).
std::string UpperName(std::string_view name);

}  // namespace arcfmt

#endif  // ARCSWEEP_ARCFMT_COMMON_FORMAT_H_
