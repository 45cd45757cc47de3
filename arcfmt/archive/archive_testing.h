// Small archives built byte by byte, for the archive tests.
#ifndef ARCSWEEP_ARCFMT_ARCHIVE_ARCHIVE_TESTING_H_
#define ARCSWEEP_ARCFMT_ARCHIVE_ARCHIVE_TESTING_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "arcfmt/common/crc16.h"
#include "arcfmt/common/format.h"
#include "arcfmt/common/stream.h"

namespace arcfmt::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline std::uint16_t CrcOf(const Bytes& b) { return Crc16(0, b.data(), b.size()); }

/// An entry header of method with the given fields.
inline Bytes HeaderBytes(int method, const std::string& name, std::uint32_t compressed,
                         std::uint32_t original, std::uint16_t crc) {
  EntryHeader h;
  h.method = static_cast<std::uint8_t>(method);
  h.SetName(name);
  h.compressed_size = compressed;
  h.original_size = original;
  h.crc = crc;
  h.date = (14 << 9) | (6 << 5) | 15;
  h.time = (12 << 11) | (34 << 5) | 28;
  Bytes out(h.StoredSize());
  SerializeHeader(h, out.data());
  return out;
}

/// A whole entry: header and data, with the data's CRC and length.
inline Bytes EntryBytes(int method, const std::string& name, const Bytes& data) {
  Bytes out = HeaderBytes(method, name, static_cast<std::uint32_t>(data.size()),
                          static_cast<std::uint32_t>(data.size()), CrcOf(data));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

inline void Append(Bytes* to, const Bytes& more) { to->insert(to->end(), more.begin(), more.end()); }

inline Bytes EndEntry() { return {kMarker, kEnd}; }

/// An ARC 6 subdirectory entry named name holding the entries list, its list
/// ended by the marker end (kSubdirEnd, or kEnd as some archives have it).
inline Bytes SubdirBytes(const std::string& name, const Bytes& list, std::uint8_t end = kSubdirEnd) {
  Bytes data = list;
  Append(&data, {kMarker, end});
  return EntryBytes(kSubdir, name, data);
}

/// A file of any size that holds zeros except for the pieces put into it,
/// as a sparse file does: archives of gigabytes without the memory.
class HoleFile : public RandomAccessFile {
 public:
  explicit HoleFile(std::uint64_t size) : size_(size) {}
  /// Puts bytes at offset (pieces must not overlap).
  void Put(std::uint64_t offset, const Bytes& bytes) { pieces_[offset] = bytes; }
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n, std::size_t* got) override {
    *got = offset >= size_ ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
    std::memset(buffer, 0, *got);
    for (const auto& [at, bytes] : pieces_) {
      const std::uint64_t from = std::max(at, offset), to = std::min(at + bytes.size(), offset + *got);
      if (from < to) std::memcpy(buffer + (from - offset), bytes.data() + (from - at), to - from);
    }
    return true;
  }

 private:
  std::uint64_t size_;
  std::map<std::uint64_t, Bytes> pieces_;
};

/// The data size of the first member of LargestArchive.
inline constexpr std::uint32_t kLargestHole = static_cast<std::uint32_t>(kMaxArchiveSize - 2 * kHeaderSize - 5 - 2);

/// The longest archive the format holds (4 GiB - 1 bytes), extra bytes of
/// zeros longer: BIG.DAT stored, its data a hole of kLargestHole zeros, then
/// SMALL.TXT ("hello", stored) and the end entry.
inline HoleFile LargestArchive(std::uint64_t extra = 0) {
  HoleFile file(kMaxArchiveSize + extra);
  file.Put(0, HeaderBytes(kStored, "BIG.DAT", kLargestHole, kLargestHole, 0));  // zeros have CRC 0
  Bytes tail = EntryBytes(kStored, "SMALL.TXT", ToBytes("hello"));
  Append(&tail, EndEntry());
  file.Put(kHeaderSize + std::uint64_t{kLargestHole}, tail);
  return file;
}

}  // namespace arcfmt::testing

#endif  // ARCSWEEP_ARCFMT_ARCHIVE_ARCHIVE_TESTING_H_
