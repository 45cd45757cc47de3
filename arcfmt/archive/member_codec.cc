#include "arcfmt/archive/member_codec.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "arcfmt/common/crc16.h"
#include "arcfmt/common/decode_result.h"
#include "arcfmt/common/lzw_variant.h"
#include "arcfmt/common/scratch.h"
#include "arcfmt/compress/lzw_encode.h"
#include "arcfmt/compress/rle90_encode.h"
#include "arcfmt/compress/squeeze.h"
#include "arcfmt/decompress/crush_decode.h"
#include "arcfmt/decompress/distill_decode.h"
#include "arcfmt/decompress/lzw_decode.h"
#include "arcfmt/decompress/rle90_decode.h"
#include "arcfmt/decompress/unsqueeze.h"

namespace arcfmt {

namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kChunk = 1024 * 1024;  ///< what SizeMethods hands its two sides at once

// At most limit bytes of in; remembers when in ended before them.
class BoundedSource : public ByteSource {
 public:
  BoundedSource(ByteSource& in, std::uint64_t limit) : in_(in), left_(limit) {}
  std::size_t Get(std::uint8_t* buffer, std::size_t n) override {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
    std::size_t got = 0;
    while (got < want) {
      std::size_t k = in_.Get(buffer + got, want - got);
      if (k == 0) {
        short_ = true;
        break;
      }
      got += k;
    }
    left_ -= got;
    return got;
  }
  bool failed() const override { return in_.failed(); }
  bool short_read() const { return short_ && !in_.failed(); }

 private:
  ByteSource& in_;
  std::uint64_t left_;
  bool short_ = false;
};

// The end of every decoding chain: counts, checksums and passes the bytes on.
// Past the stated length it stops the decoder: as an overflow, or (squeezed
// members, read to their stated length) as the end of the member.
class CheckSink : public ByteSink {
 public:
  CheckSink(ByteSink* out, std::uint64_t limit, bool stop_at_limit)
      : out_(out), limit_(limit), stop_at_limit_(stop_at_limit) {}
  bool Put(const std::uint8_t* data, std::size_t n) override {
    std::uint64_t room = limit_ - count_;
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, room));
    if (take < n && !stop_at_limit_) overflow_ = true;
    if (take != 0) {
      crc_ = Crc16(crc_, data, take);
      count_ += take;
      if (out_ != nullptr && !out_->Put(data, take)) {
        write_failed_ = true;
        return false;
      }
    }
    if (overflow_) return false;
    if (stop_at_limit_ && count_ == limit_) {
      reached_ = true;
      return false;
    }
    return true;
  }
  std::uint64_t count() const { return count_; }
  std::uint16_t crc() const { return crc_; }
  bool overflow() const { return overflow_; }
  bool reached() const { return reached_; }
  bool write_failed() const { return write_failed_; }

 private:
  ByteSink* out_;
  std::uint64_t limit_;
  bool stop_at_limit_;
  std::uint64_t count_ = 0;
  std::uint16_t crc_ = 0;
  bool overflow_ = false;
  bool reached_ = false;
  bool write_failed_ = false;
};

DecodeResult Copy(ByteSource& in, ByteSink& out) {
  Scratch memory(ScratchKind::kCopy, kBlock);  // not zeroed: written before read
  std::uint8_t* buffer = static_cast<std::uint8_t*>(memory.get());
  while (true) {
    std::size_t n = in.Get(buffer, kBlock);
    if (n == 0) return in.failed() ? DecodeResult::kReadFailed : DecodeResult::kDone;
    if (!out.Put(buffer, n)) return DecodeResult::kStopped;
  }
}

// Writes to every sink in turn (one pass feeding several encoders).
class FanOut : public ByteSink {
 public:
  void Add(ByteSink* sink) { sinks_.push_back(sink); }
  bool Put(const std::uint8_t* data, std::size_t n) override {
    bool ok = true;
    for (ByteSink* s : sinks_) ok = s->Put(data, n) && ok;
    return ok;
  }

 private:
  std::vector<ByteSink*> sinks_;
};

// Counts a method's output and passes it to copy, if any, until copy refuses.
class CopyingCounter : public ByteSink {
 public:
  explicit CopyingCounter(ByteSink* copy) : copy_(copy) {}
  bool Put(const std::uint8_t* data, std::size_t n) override {
    count_ += n;
    if (copy_ != nullptr && !copy_->Put(data, n)) copy_ = nullptr;
    return true;
  }
  std::uint64_t count() const { return count_; }

 private:
  ByteSink* copy_;
  std::uint64_t count_ = 0;
};

}  // namespace

Status DecodeMember(const EntryHeader& header, ByteSource& in, ByteSink* out) {
  const int method = header.method;
  if (!IsDecodedMethod(method)) {
    Status s = MakeError(Error::kUnsupportedMethod);
    s.method = method;
    return s;
  }
  // A crunched stream starts with its code width: without it (no data at
  // all) the member is cut short, even when it is empty.
  if (method == kCrunched && header.compressed_size == 0) return MakeError(Error::kTruncatedData);
  BoundedSource source(in, header.compressed_size);
  // Squeezed, crushed and distilled members are read to their stated
  // length: what follows it in the stream (an end code or not) is not read.
  const bool to_length = method == kSqueezed || method == kCrushed || method == kDistilled;
  CheckSink check(out, header.original_size, to_length);
  std::optional<ScratchObject<Rle90Expander>> rle_memory;
  Rle90Expander* rle = nullptr;
  if (method == kPacked || method == kSqueezed || method == kCrunchedOldRle ||
      method == kCrunchedNewHash || method == kCrunched || method == kCrushed)
    rle = rle_memory.emplace(ScratchKind::kRunLength, check).get();
  ByteSink& first = rle ? static_cast<ByteSink&>(*rle) : check;

  DecodeResult r = DecodeResult::kDone;
  switch (method) {
    case kStoredOld:
    case kStored:
    case kPacked: r = Copy(source, first); break;
    case kSqueezed: r = Unsqueeze(source, first); break;
    case kCrunchedOld:
    case kCrunchedOldRle: r = LzwDecode(source, first, LzwVariant::kOldHash); break;
    case kCrunchedNewHash: r = LzwDecode(source, first, LzwVariant::kNewHash); break;
    case kCrunched: r = LzwDecode(source, first, LzwVariant::kCrunch); break;
    case kSquashed: r = LzwDecode(source, first, LzwVariant::kSquash); break;
    case kCrushed: r = CrushDecode(source, first); break;
    case kDistilled: r = DistillDecode(source, first); break;
  }
  if (r == DecodeResult::kDone && rle) {
    if (!rle->Finish() && !check.reached()) r = DecodeResult::kStopped;
    if (r == DecodeResult::kDone && rle->dangling() && !check.reached()) r = DecodeResult::kTruncated;
  }
  if (rle && rle->bad() && !check.reached()) r = DecodeResult::kBadData;
  if (check.write_failed()) return MakeError(Error::kWriteFailed);
  if (source.failed() || r == DecodeResult::kReadFailed) return MakeError(Error::kReadFailed);
  if (check.overflow()) return MakeError(Error::kBadLength);
  if (r == DecodeResult::kStopped && !check.reached()) return MakeError(Error::kBadLength);
  if (r == DecodeResult::kBadData) return MakeError(Error::kBadData);
  if (r == DecodeResult::kTruncated || (source.short_read() && !check.reached()))
    return MakeError(Error::kTruncatedData);
  if (check.count() != header.original_size) return MakeError(Error::kBadLength);
  if (check.crc() != header.crc) return MakeError(Error::kBadCrc);
  return {};
}

Status SizeMethods(ByteSource& data, MethodSizes* sizes, bool all,
                   const std::array<ByteSink*, 10>& copies) {
  *sizes = MethodSizes{};
  CopyingCounter packed(copies[kPacked]), crunched(copies[kCrunched]), squashed(copies[kSquashed]),
      old5(copies[kCrunchedOld]), old6(copies[kCrunchedOldRle]), new7(copies[kCrunchedNewHash]);
  SqueezeCounter squeeze;
  FanOut after_rle;
  after_rle.Add(&packed);
  after_rle.Add(&squeeze);
  LzwEncoder crunch(crunched, LzwVariant::kCrunch);
  after_rle.Add(&crunch);
  std::unique_ptr<LzwEncoder> lzw5, lzw6, lzw7;
  if (all) {
    lzw6 = std::make_unique<LzwEncoder>(old6, LzwVariant::kOldHash);
    lzw7 = std::make_unique<LzwEncoder>(new7, LzwVariant::kNewHash);
    after_rle.Add(lzw6.get());
    after_rle.Add(lzw7.get());
  }
  Rle90Packer rle(after_rle);
  FanOut raw;
  LzwEncoder squash(squashed, LzwVariant::kSquash);
  raw.Add(&squash);
  // Method 8 once more with its runs in pieces, a side of its own: the form
  // that crunches smaller is kept.
  CopyingCounter crunched_pieces(nullptr);
  LzwEncoder crunch_pieces(crunched_pieces, LzwVariant::kCrunch);
  Rle90Packer rle_pieces(crunch_pieces, RunForm::kPieces);
  if (all) {
    lzw5 = std::make_unique<LzwEncoder>(old5, LzwVariant::kOldHash);
    raw.Add(lzw5.get());
  }

  // The raw side (the squashing encoders), the run-length side (packing,
  // the squeeze counts, crunching) and the pieces side share no state: a
  // large member runs them side by side on a chunk at a time (the pieces
  // side and the CRC in this thread), joined before the next chunk.
  // Not zeroed: a small member touches only the pages it fills.
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kChunk]);
  std::uint16_t crc = 0;
  std::uint64_t length = 0;
  while (true) {
    std::size_t n = 0;
    while (n < kChunk) {
      std::size_t k = data.Get(buffer.get() + n, kChunk - n);
      if (k == 0) break;
      n += k;
    }
    if (n == 0) break;
    const std::uint8_t* chunk = buffer.get();
    auto raw_side = [&raw, chunk, n] { raw.Put(chunk, n); };
    auto rle_side = [&rle, chunk, n] { rle.Put(chunk, n); };
    // A side no thread could be had for is done in this one; a thread that
    // was started is always joined, also when the second one fails.
    std::thread a, b;
    if (n == kChunk) {
      try {
        a = std::thread(raw_side);
        b = std::thread(rle_side);
      } catch (const std::exception&) {  // system_error, or bad_alloc for its state
      }
    }
    if (!a.joinable()) raw_side();
    if (!b.joinable()) rle_side();
    rle_pieces.Put(chunk, n);
    crc = Crc16(crc, chunk, n);
    if (a.joinable()) a.join();
    if (b.joinable()) b.join();
    length += n;
  }
  if (data.failed()) return MakeError(Error::kReadFailed);
  rle.Finish();
  squash.Finish();
  crunch.Finish();
  rle_pieces.Finish();
  crunch_pieces.Finish();
  if (all) {
    lzw5->Finish();
    lzw6->Finish();
    lzw7->Finish();
  }
  sizes->crc = crc;
  sizes->length = length;
  sizes->size[kStored] = length;
  sizes->size[kPacked] = packed.count();
  sizes->size[kSqueezed] = SqueezeCode::Build(squeeze.counts()).EncodedSize();
  sizes->size[kCrunched] = std::min(crunched.count(), crunched_pieces.count());
  if (crunched_pieces.count() < crunched.count()) sizes->crunch_form = RunForm::kPieces;
  sizes->size[kSquashed] = squashed.count();
  if (all) {
    sizes->size[kCrunchedOld] = old5.count();
    sizes->size[kCrunchedOldRle] = old6.count();
    sizes->size[kCrunchedNewHash] = new7.count();
  }
  sizes->squeeze_counts = squeeze.counts();
  sizes->has_squeeze_counts = true;
  return {};
}

int SmallestMethod(const MethodSizes& sizes) {
  int best = kStored;
  for (int m : {kPacked, kSqueezed, kCrunched, kSquashed})
    if (sizes.size[m] < sizes.size[best]) best = m;
  return best;
}

namespace {

// Pass one of a method that needs it: all of data into sink, then back to
// its start for pass two.
Status FirstPass(RewindableSource& data, std::uint8_t* buffer, ByteSink& sink) {
  while (std::size_t n = data.Get(buffer, kBlock)) sink.Put(buffer, n);
  if (data.failed()) return MakeError(Error::kReadFailed);
  if (!data.Rewind()) return MakeError(Error::kReadFailed, {}, 0, "cannot read the input again");
  return {};
}

}  // namespace

Status EncodeMember(int method, RewindableSource& data, ByteSink& out, const MethodSizes* sizes) {
  if (method < kStored || method > kSquashed) {
    return MakeError(Error::kBadArgument, {}, 0, "no method " + std::to_string(method) + " to write");
  }
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kBlock]);  // not zeroed: written before read
  std::unique_ptr<SqueezeEncoder> squeezer;
  std::unique_ptr<SqueezeCode> code;
  if (method == kSqueezed) {
    // The code comes from the counts of the run-length coded data: pass one,
    // unless the caller sized the member already.
    std::array<std::uint64_t, 256> counts;
    if (sizes != nullptr && sizes->has_squeeze_counts) {
      counts = sizes->squeeze_counts;
    } else {
      SqueezeCounter counter;
      Rle90Packer rle(counter);
      if (Status st = FirstPass(data, buffer.get(), rle); !st.ok()) return st;
      rle.Finish();
      counts = counter.counts();
    }
    code = std::make_unique<SqueezeCode>(SqueezeCode::Build(counts));
    squeezer = std::make_unique<SqueezeEncoder>(*code, out);
  }
  // Method 8 is written in the run form that crunches smaller: the caller's
  // sizes say which, or pass one finds out.
  RunForm crunch_form = RunForm::kShortest;
  if (method == kCrunched && sizes != nullptr) {
    crunch_form = sizes->crunch_form;
  } else if (method == kCrunched) {
    CountingSink shortest_size, pieces_size;
    LzwEncoder shortest_lzw(shortest_size, LzwVariant::kCrunch), pieces_lzw(pieces_size, LzwVariant::kCrunch);
    Rle90Packer shortest(shortest_lzw), pieces(pieces_lzw, RunForm::kPieces);
    FanOut both;
    both.Add(&shortest);
    both.Add(&pieces);
    if (Status st = FirstPass(data, buffer.get(), both); !st.ok()) return st;
    shortest.Finish();
    shortest_lzw.Finish();
    pieces.Finish();
    pieces_lzw.Finish();
    if (pieces_size.count() < shortest_size.count()) crunch_form = RunForm::kPieces;
  }
  std::unique_ptr<LzwEncoder> lzw;
  switch (method) {
    case kCrunchedOld:
    case kCrunchedOldRle: lzw = std::make_unique<LzwEncoder>(out, LzwVariant::kOldHash); break;
    case kCrunchedNewHash: lzw = std::make_unique<LzwEncoder>(out, LzwVariant::kNewHash); break;
    case kCrunched: lzw = std::make_unique<LzwEncoder>(out, LzwVariant::kCrunch); break;
    case kSquashed: lzw = std::make_unique<LzwEncoder>(out, LzwVariant::kSquash); break;
    default: break;
  }
  ByteSink* stage = &out;
  if (squeezer) stage = squeezer.get();
  if (lzw) stage = lzw.get();
  std::unique_ptr<Rle90Packer> rle;
  if (method == kPacked || method == kSqueezed || method == kCrunchedOldRle ||
      method == kCrunchedNewHash || method == kCrunched) {
    rle = std::make_unique<Rle90Packer>(*stage, crunch_form);
    stage = rle.get();
  }
  const Status write_failed = MakeError(Error::kWriteFailed);
  while (std::size_t n = data.Get(buffer.get(), kBlock))
    if (!stage->Put(buffer.get(), n)) return write_failed;
  if (data.failed()) return MakeError(Error::kReadFailed);
  if (rle && !rle->Finish()) return write_failed;
  if (squeezer && !squeezer->Finish()) return write_failed;
  if (lzw && !lzw->Finish()) return write_failed;
  return {};
}

}  // namespace arcfmt
