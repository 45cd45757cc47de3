// Every fuzz target compiled under its own name (see fuzz_targets.h).
#include "tests/arcfmt/fuzz_targets.h"

#define LLVMFuzzerTestOneInput FuzzReader
#include "arcfmt/fuzz/fuzz_reader.cc"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzRle90
#include "arcfmt/fuzz/fuzz_rle90.cc"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzUnsqueeze
#include "arcfmt/fuzz/fuzz_unsqueeze.cc"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzRoundTrip
#include "arcfmt/fuzz/fuzz_roundtrip.cc"
#undef LLVMFuzzerTestOneInput

#define LLVMFuzzerTestOneInput FuzzLzwOldHash
#define ARCFMT_FUZZ_LZW_VARIANT kOldHash
#include "arcfmt/fuzz/fuzz_lzw.cc"
#undef LLVMFuzzerTestOneInput
#undef ARCFMT_FUZZ_LZW_VARIANT
#define LLVMFuzzerTestOneInput FuzzLzwNewHash
#define ARCFMT_FUZZ_LZW_VARIANT kNewHash
#include "arcfmt/fuzz/fuzz_lzw.cc"
#undef LLVMFuzzerTestOneInput
#undef ARCFMT_FUZZ_LZW_VARIANT
#define LLVMFuzzerTestOneInput FuzzLzwCrunch
#define ARCFMT_FUZZ_LZW_VARIANT kCrunch
#include "arcfmt/fuzz/fuzz_lzw.cc"
#undef LLVMFuzzerTestOneInput
#undef ARCFMT_FUZZ_LZW_VARIANT
#define LLVMFuzzerTestOneInput FuzzLzwSquash
#define ARCFMT_FUZZ_LZW_VARIANT kSquash
#include "arcfmt/fuzz/fuzz_lzw.cc"
#undef LLVMFuzzerTestOneInput
#undef ARCFMT_FUZZ_LZW_VARIANT

#define LLVMFuzzerTestOneInput FuzzCrush
#define ARCFMT_FUZZ_PAK_DECODER CrushDecode
#include "arcfmt/fuzz/fuzz_pak.cc"
#undef LLVMFuzzerTestOneInput
#undef ARCFMT_FUZZ_PAK_DECODER
#define LLVMFuzzerTestOneInput FuzzDistill
#define ARCFMT_FUZZ_PAK_DECODER DistillDecode
#include "arcfmt/fuzz/fuzz_pak.cc"
#undef LLVMFuzzerTestOneInput
#undef ARCFMT_FUZZ_PAK_DECODER
