// One member's data: decoded by method with its length and CRC checked, and
// encoded with a chosen or the smallest method.
#ifndef ARCSWEEP_ARCFMT_ARCHIVE_MEMBER_CODEC_H_
#define ARCSWEEP_ARCFMT_ARCHIVE_MEMBER_CODEC_H_

#include <array>
#include <cstdint>

#include "arcfmt/common/format.h"
#include "arcfmt/common/status.h"
#include "arcfmt/common/stream.h"
#include "arcfmt/compress/rle90_encode.h"

namespace arcfmt {

/// Decodes header.compressed_size bytes of in, the data of a member of
/// header.method, into out (null: test only), and checks the result against
/// header.original_size and header.crc. The Status names no member or offset
/// (the reader adds them).
Status DecodeMember(const EntryHeader& header, ByteSource& in, ByteSink* out);

/// The size each method 2 to 9 would give data (index by method; 0 and 1
/// unused), the CRC-16 and the length of data, from one pass over it.
struct MethodSizes {
  std::array<std::uint64_t, 10> size{};
  std::uint16_t crc = 0;
  std::uint64_t length = 0;
  /// The byte counts of the run-length coded data, which the squeezed code
  /// is built from (kept so that writing method 4 needs no third pass).
  std::array<std::uint64_t, 256> squeeze_counts{};
  bool has_squeeze_counts = false;
  /// Method 8 is sized with both run forms: the form of the smaller stream,
  /// which size[8] gives and EncodeMember writes.
  RunForm crunch_form = RunForm::kShortest;
  /// Whether the copy SizeMethods made of method m's output is that member:
  /// not for method 8 when its pieces form won (the copy has the shortest form).
  bool CopyIsMember(int m) const { return m != kCrunched || crunch_form == RunForm::kShortest; }
};
/// Sizes methods 2, 3, 4, 8 and 9 (all of 2 to 9 when all is true) over data.
/// Where copies[m] is not null (m one of 3 and 5 to 9), it also receives
/// method m's output, so that a writer can keep the smallest without reading
/// data again (where sizes->CopyIsMember(m)); a copy returning false is not
/// an error (its sink knows).
Status SizeMethods(ByteSource& data, MethodSizes* sizes, bool all = false,
                   const std::array<ByteSink*, 10>& copies = {});
/// The smallest of methods 2, 3, 4, 8, 9 in sizes; a tie goes to the lower number.
int SmallestMethod(const MethodSizes& sizes);
/// Encodes data, read from its start, with method (2 to 9) into out. Method 4
/// takes its code from sizes when given, method 8 its run form; without
/// sizes, either reads data once more first.
Status EncodeMember(int method, RewindableSource& data, ByteSink& out,
                    const MethodSizes* sizes = nullptr);

}  // namespace arcfmt

#endif  // ARCSWEEP_ARCFMT_ARCHIVE_MEMBER_CODEC_H_
