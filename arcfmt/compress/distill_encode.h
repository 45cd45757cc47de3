// Writing distilled members (method 11): for the test fixtures only. The
// archive writer never picks this method.
#ifndef ARCSWEEP_ARCFMT_COMPRESS_DISTILL_ENCODE_H_
#define ARCSWEEP_ARCFMT_COMPRESS_DISTILL_ENCODE_H_

#include <cstddef>
#include <cstdint>

#include "arcfmt/common/stream.h"

namespace arcfmt {

/// Distills size bytes of data into out: greedy matches of 3 to 60 bytes
/// within the distance the position allows, a Huffman tree over the
/// literals, lengths and end that were used, the end leaf last. The whole
/// input is in memory (fixtures are small). False when out stops.
bool DistillEncode(const std::uint8_t* data, std::size_t size, ByteSink& out);

}  // namespace arcfmt

#endif  // ARCSWEEP_ARCFMT_COMPRESS_DISTILL_ENCODE_H_
