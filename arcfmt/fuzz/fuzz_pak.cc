// The decoder of crushed or distilled members (ARCFMT_FUZZ_PAK_DECODER,
// CrushDecode or DistillDecode, set by the build) over any bytes: codes not
// yet defined, replaced strings whose links loop, trees that lead nowhere,
// matches before the start.
#include <cstddef>
#include <cstdint>

#include "arcfmt/decompress/crush_decode.h"
#include "arcfmt/decompress/distill_decode.h"
#include "arcfmt/fuzz/fuzz_sink.h"

#ifndef ARCFMT_FUZZ_PAK_DECODER
#error "ARCFMT_FUZZ_PAK_DECODER names the decoder under test"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  arcfmt::MemorySource in(data, size);
  arcfmt::LimitSink out(arcfmt::kFuzzOutputLimit);
  (void)arcfmt::ARCFMT_FUZZ_PAK_DECODER(in, out);
  return 0;
}
