#include "arcfmt/decompress/crush_decode.h"

#include <cstdint>

#include "arcfmt/common/crush_model.h"
#include "arcfmt/common/scratch.h"
#include "arcfmt/decompress/block_output.h"
#include "arcfmt/decompress/lsb_bit_input.h"

namespace arcfmt {
namespace {

struct State {
  CrushModel model;
  std::uint8_t text[kCrushCodes];  ///< the string being written, last byte first
};

}  // namespace

DecodeResult CrushDecode(ByteSource& in, ByteSink& out) {
  LsbBitInput input(in);
  BlockOutput output(out);
  ScratchObject<State> state(ScratchKind::kLzwTable);
  CrushModel& model = state->model;
  model.Reset();
  while (true) {
    std::uint32_t v = 0;
    int code;
    if (model.flagged()) {
      if (!input.Bit(&v)) return EndStream(output, input.failed(), DecodeResult::kTruncated);
      const bool string = v != 0;
      if (!input.Read(string ? model.width() : 8, &v)) return EndStream(output, input.failed(), DecodeResult::kTruncated);
      code = static_cast<int>(v) + (string ? 256 : 0);
    } else {
      if (!input.Read(model.width(), &v)) return EndStream(output, input.failed(), DecodeResult::kTruncated);
      code = static_cast<int>(v < 256 ? v ^ 0xFFu : v);
    }
    if (code == kCrushEnd) return EndStream(output, input.failed(), DecodeResult::kDone);
    if (!model.Valid(code) || !model.Take(code)) return EndStream(output, input.failed(), DecodeResult::kBadData);
    int n = model.StringBackwards(code, state->text);
    if (n == 0) return EndStream(output, input.failed(), DecodeResult::kBadData);
    while (n > 0) {
      if (!output.Put(state->text[--n])) return DecodeResult::kStopped;
    }
  }
}

}  // namespace arcfmt
