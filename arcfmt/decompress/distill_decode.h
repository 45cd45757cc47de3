// Decoding distilled members (method 11).
#ifndef ARCSWEEP_ARCFMT_DECOMPRESS_DISTILL_DECODE_H_
#define ARCSWEEP_ARCFMT_DECOMPRESS_DISTILL_DECODE_H_

#include "arcfmt/common/decode_result.h"
#include "arcfmt/common/stream.h"

namespace arcfmt {

/// Reads the tree (a 16-bit entry count of at most 628, the width of an
/// entry in one byte, then the entries) and the codes after it from in, and
/// writes the member's bytes to out. Ends with kDone at the end leaf,
/// kStopped when out stops, kTruncated when the input ends before it,
/// kBadData at a tree too large, entries wider than 32 bits or a walk that
/// leaves the tree. A match reaching before the first byte copies zeros, as
/// the window starts zeroed.
DecodeResult DistillDecode(ByteSource& in, ByteSink& out);

}  // namespace arcfmt

#endif  // ARCSWEEP_ARCFMT_DECOMPRESS_DISTILL_DECODE_H_
