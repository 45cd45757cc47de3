#include "arcfmt/decompress/unsqueeze.h"

#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <memory>

#include "arcfmt/common/scratch.h"

namespace arcfmt {

namespace {

constexpr int kMaxNodes = 256;
constexpr int kEndValue = 256;
constexpr int kTableBits = 12;
constexpr std::size_t kInSize = 64 * 1024;
constexpr std::size_t kOutSize = 64 * 1024;
// Pairing the table's leaves costs a pass over all its entries: a member
// decodes its first bytes without pairs, and most small members end first.
constexpr std::size_t kPairAfter = 16 * 1024;

// A table entry: a leaf reached within kTableBits bits (its value and how many
// bits its code took), two byte leaves whose codes fit together (their values
// in bits 0-7 and 8-15, the length of both), or the node reached after all
// kTableBits bits.
constexpr std::uint32_t kLeafFlag = 0x8000'0000u;
constexpr std::uint32_t kPairFlag = 0x4000'0000u;
std::uint32_t LeafEntry(int value, int bits) {
  return kLeafFlag | static_cast<std::uint32_t>(bits) << 16 | static_cast<std::uint32_t>(value);
}
// The value a leaf child holds: 0 to 32767, 256 the end code.
int LeafValue(int child) { return -(child + 1); }
constexpr std::uint8_t kDle = 0x90;

// Pulls input through a buffer, bit by bit or in groups, least significant first.
class BitInput {
 public:
  explicit BitInput(ByteSource& in) : in_(in) {}

  // Keeps at least 57 bits in the buffer while the input lasts.
  void Refill() {
    if (size_ - pos_ >= 8) {
      // Eight bytes at once; the bytes past the whole ones taken land where
      // the next refill puts them again.
      std::uint64_t word;
      std::memcpy(&word, buffer_.data() + pos_, 8);
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      bits_ |= word << count_;
      int take = (63 - count_) >> 3;
      pos_ += take;
      count_ += take * 8;
      return;
    }
    while (count_ <= 56) {
      if (pos_ == size_ && !Load()) return;
      bits_ |= static_cast<std::uint64_t>(buffer_[pos_++]) << count_;
      count_ += 8;
    }
  }
  // Reads one byte aligned (the tree); false at the end of the input.
  bool Byte(std::uint8_t* b) {
    if (pos_ == size_ && !Load()) return false;
    *b = buffer_[pos_++];
    return true;
  }
  std::uint64_t bits() const { return bits_; }
  int count() const { return count_; }
  void Set(std::uint64_t bits, int count) {
    bits_ = bits;
    count_ = count;
  }
  void Drop(int n) {
    bits_ >>= n;
    count_ -= n;
  }
  bool failed() const { return in_.failed(); }

 private:
  bool Load() {
    if (eof_) return false;
    size_ = in_.Get(buffer_.data(), buffer_.size());
    pos_ = 0;
    if (size_ == 0) eof_ = true;
    return size_ != 0;
  }

  ByteSource& in_;
  std::array<std::uint8_t, kInSize> buffer_;
  std::size_t pos_ = 0;
  std::size_t size_ = 0;
  bool eof_ = false;
  std::uint64_t bits_ = 0;
  int count_ = 0;
};

class Decoder {
 public:
  Decoder(ByteSource& in, ByteSink& out) : input_(in), out_(out) {}
  DecodeResult Run();

 private:
  DecodeResult ReadTree();
  bool TreeIsSound();
  DecodeResult EndOfInput() const;
  void FillTable(int node, int depth, std::uint32_t path);
  void PairLeaves();
  /// Reads a code bit by bit from node down to its leaf and emits the byte:
  /// true then, or false with *end the result that ends the stream.
  bool WalkFrom(int node, DecodeResult* end);
  bool Emit(int value) {
    out_buffer_[used_++] = static_cast<std::uint8_t>(value);
    if (used_ >= kOutSize) return Flush();
    return true;
  }
  bool Flush() {
    bool ok = used_ == 0 || out_.Put(out_buffer_.data(), used_);
    used_ = 0;
    return ok;
  }
  DecodeResult Finish(DecodeResult r) {
    if (r == DecodeResult::kDone && !Flush()) return DecodeResult::kStopped;
    return r;
  }

  BitInput input_;
  ByteSink& out_;
  int nodes_ = 0;
  std::array<std::int16_t, 2 * kMaxNodes> child_{};
  std::array<std::uint32_t, 1u << kTableBits> table_;  // every entry written by FillTable
  std::array<std::uint8_t, kOutSize + 1> out_buffer_;  // a pair may end one past
  std::size_t used_ = 0;
  std::size_t limit_ = kPairAfter;  // where the fast loop stops: kPairAfter until paired
  bool paired_ = false;
  /// A leaf a walk reaches holds a value above 256: decoded bit by bit,
  /// with the run-length code followed (see WalkFrom).
  bool wide_ = false;
  bool after_dle_ = false;  ///< the last value was a 90h that flags a count
};

DecodeResult Decoder::ReadTree() {
  std::uint8_t lo, hi;
  if (!input_.Byte(&lo) || !input_.Byte(&hi)) {
    return input_.failed() ? DecodeResult::kReadFailed : DecodeResult::kTruncated;
  }
  int count = static_cast<std::int16_t>(lo | hi << 8);
  if (count < 0 || count > kMaxNodes) return DecodeResult::kBadData;
  nodes_ = count;
  for (int i = 0; i < 2 * count; ++i) {
    if (!input_.Byte(&lo) || !input_.Byte(&hi)) {
      return input_.failed() ? DecodeResult::kReadFailed : DecodeResult::kTruncated;
    }
    child_[i] = static_cast<std::int16_t>(lo | hi << 8);
  }
  return TreeIsSound() ? DecodeResult::kDone : DecodeResult::kBadData;
}

// Every child of a node reached from node 0 names a node or a leaf. Nodes
// no walk reaches are not looked at, as the other readers do not look at
// them. A loop is no fault of its own: every step of a walk takes a bit, so
// a walk that loops ends with the input, and the length and CRC tell; one
// the decoding never walks (the end code's, past the stated length) passes
// as in nomarch.
bool Decoder::TreeIsSound() {
  if (nodes_ == 0) return false;  // no root to walk from
  std::array<bool, kMaxNodes> seen{};
  std::array<int, kMaxNodes> stack;
  int depth = 0;
  stack[depth++] = 0;
  seen[0] = true;
  while (depth > 0) {
    const int node = stack[--depth];
    for (int side = 0; side < 2; ++side) {
      const int c = child_[2 * node + side];
      if (c >= nodes_) return false;
      if (c < 0 && LeafValue(c) > kEndValue) wide_ = true;
      if (c < 0 || seen[c]) continue;
      seen[c] = true;
      stack[depth++] = c;
    }
  }
  return true;
}

// Fills the entries whose low depth bits are path, the walk so far to node.
void Decoder::FillTable(int node, int depth, std::uint32_t path) {
  if (depth == kTableBits) {
    table_[path] = static_cast<std::uint32_t>(node);
    return;
  }
  for (int side = 0; side < 2; ++side) {
    int c = child_[2 * node + side];
    std::uint32_t p = path | static_cast<std::uint32_t>(side) << depth;
    if (c >= 0) {
      FillTable(c, depth + 1, p);
    } else {
      std::uint32_t entry = LeafEntry(LeafValue(c), depth + 1);  // no leaf above 256 here
      for (std::uint32_t high = 0; high < (1u << (kTableBits - depth - 1)); ++high) {
        table_[p | high << (depth + 1)] = entry;
      }
    }
  }
}

// Where a byte's code leaves room in the index for a second byte's code,
// the entry gives both. From the top down: entry i reads entry i >> length,
// which lies below it and so is still a single one.
void Decoder::PairLeaves() {
  for (std::uint32_t i = table_.size(); i-- > 0;) {
    std::uint32_t first = table_[i];
    if (!(first & kLeafFlag) || (first & 0xffff) == kEndValue) continue;
    int length = static_cast<int>(first >> 16 & 0xff);
    std::uint32_t second = table_[i >> length];
    int both = length + static_cast<int>(second >> 16 & 0xff);
    if (!(second & kLeafFlag) || (second & 0xffff) == kEndValue || both > kTableBits) continue;
    table_[i] = kLeafFlag | kPairFlag | static_cast<std::uint32_t>(both) << 16 |
                (second & 0xff) << 8 | (first & 0xff);
  }
}

DecodeResult Decoder::Run() {
  DecodeResult r = ReadTree();
  if (r != DecodeResult::kDone) return r;
  if (wide_) {
    for (;;) {
      DecodeResult end;
      if (!WalkFrom(0, &end)) return end;
    }
  }
  FillTable(0, 0, 0);
  constexpr std::uint64_t kMask = (1u << kTableBits) - 1;
  for (;;) {
    input_.Refill();
    if (input_.count() >= kTableBits) {
      // Fast path: a whole table index is at hand; a refill brings at least
      // 57 bits, so several codes decode per refill. The state is kept in
      // locals here, as stores to the output would make the compiler reload
      // members.
      std::uint64_t bits = input_.bits();
      int count = input_.count();
      std::uint8_t* out = out_buffer_.data();
      std::size_t used = used_;
      std::uint32_t e = 0;
      while (count >= kTableBits) {
        e = table_[bits & kMask];
        if (!(e & kLeafFlag)) break;
        int length = static_cast<int>(e >> 16 & 0xff);
        bits >>= length;
        count -= length;
        if (e & kPairFlag) {
          out[used] = static_cast<std::uint8_t>(e);
          out[used + 1] = static_cast<std::uint8_t>(e >> 8);
          used += 2;
        } else {
          if ((e & 0xffff) == kEndValue) break;
          out[used++] = static_cast<std::uint8_t>(e);
        }
        if (used >= limit_) break;
      }
      input_.Set(bits, count);
      used_ = used;
      if (!paired_ && used_ >= kPairAfter) {
        PairLeaves();
        paired_ = true;
        limit_ = kOutSize;
      }
      if (used_ >= kOutSize && !Flush()) return DecodeResult::kStopped;
      if (e & kLeafFlag) {
        if (!(e & kPairFlag) && (e & 0xffff) == kEndValue) return Finish(DecodeResult::kDone);
        continue;
      }
      if (count < kTableBits) continue;
      // A code longer than the table: walk on from the node reached.
      input_.Drop(kTableBits);
      DecodeResult end;
      if (!WalkFrom(static_cast<int>(e), &end)) return end;
      continue;
    }
    // Near the end of the input, fewer bits than a table index: walk.
    DecodeResult end;
    if (!WalkFrom(0, &end)) return end;
  }
}

bool Decoder::WalkFrom(int node, DecodeResult* end) {
  for (;;) {
    if (input_.count() == 0) {
      input_.Refill();
      if (input_.count() == 0) {
        *end = Finish(EndOfInput());
        return false;
      }
    }
    int c = child_[2 * node + static_cast<int>(input_.bits() & 1)];
    input_.Drop(1);
    if (c >= 0) {
      node = c;
      continue;
    }
    const int value = LeafValue(c);
    if (value == kEndValue) {
      *end = Finish(DecodeResult::kDone);
      return false;
    }
    if (wide_) {
      // A value above 256 is its low byte to arc; nomarch passes the whole
      // value to its run-length stage, which writes its low byte but takes
      // it whole as a count and never as the 90h that flags one. The two
      // agree only where it is a plain byte: elsewhere (before the stated
      // length, which ends the member first) it is bad data.
      const bool count = after_dle_;
      if (value > kEndValue && (count || (value & 0xFF) == kDle)) {
        *end = Flush() ? DecodeResult::kBadData : DecodeResult::kStopped;
        return false;
      }
      after_dle_ = !count && value == kDle;
    }
    if (Emit(value)) return true;
    *end = DecodeResult::kStopped;
    return false;
  }
}

// The input ended without the end code: a stream written without one ends
// so, and its length and CRC decide whether it is whole.
DecodeResult Decoder::EndOfInput() const {
  return input_.failed() ? DecodeResult::kReadFailed : DecodeResult::kDone;
}

}  // namespace

DecodeResult Unsqueeze(ByteSource& in, ByteSink& out) {
  ScratchObject<Decoder> decoder(ScratchKind::kUnsqueeze, in, out);
  return decoder->Run();
}

}  // namespace arcfmt
