// Decoding the LZW stage of crushed members (method 10).
#ifndef ARCSWEEP_ARCFMT_DECOMPRESS_CRUSH_DECODE_H_
#define ARCSWEEP_ARCFMT_DECOMPRESS_CRUSH_DECODE_H_

#include "arcfmt/common/decode_result.h"
#include "arcfmt/common/stream.h"

namespace arcfmt {

/// Decodes the crushed stream in into out (still run-length coded). Ends
/// with kDone at the end code (256), kStopped when out stops, kTruncated when
/// the input ends before the end code, kBadData at a code not defined yet, a
/// literal code where a literal cannot stand (the first code must be one) or
/// a string whose links loop.
DecodeResult CrushDecode(ByteSource& in, ByteSink& out);

}  // namespace arcfmt

#endif  // ARCSWEEP_ARCFMT_DECOMPRESS_CRUSH_DECODE_H_
