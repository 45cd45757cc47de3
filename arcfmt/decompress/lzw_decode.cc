#include "arcfmt/decompress/lzw_decode.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "arcfmt/common/lzw_hash.h"
#include "arcfmt/common/scratch.h"

namespace arcfmt {
namespace {

constexpr std::size_t kInBlock = 64 * 1024;
constexpr std::size_t kInSlack = 32;  // a group (at most 13 bytes) and a 4-byte load past it
constexpr std::size_t kOutBlock = 64 * 1024;
constexpr std::size_t kMaxString = 8192;
constexpr unsigned kClear = 256;
constexpr unsigned kFirstFree = 257;

// Input read in blocks; Fill keeps at least `want` bytes ahead when the
// source has them, so a whole group can be read without further checks.
class Input {
 public:
  explicit Input(ByteSource& in)
      : in_(in), memory_(ScratchKind::kLzwInput, kInBlock + 2 * kInSlack),
        buf_(static_cast<std::uint8_t*>(memory_.get())) {}

  /// Bytes ready at data(); fewer than want only at the end of the source.
  std::size_t Fill(std::size_t want) {
    if (end_ - pos_ >= want || eof_) return end_ - pos_;
    std::size_t have = end_ - pos_;
    std::memmove(buf_, buf_ + pos_, have);
    pos_ = 0;
    end_ = have;
    while (end_ < want && !eof_) {
      std::size_t got = in_.Get(buf_ + end_, kInBlock + kInSlack - end_);
      if (got == 0) eof_ = true;
      end_ += got;
    }
    std::memset(buf_ + end_, 0, kInSlack);  // loads past the end read zeros
    return end_ - pos_;
  }
  const std::uint8_t* data() const { return buf_ + pos_; }
  void Skip(std::size_t n) { pos_ += n; }
  bool failed() const { return in_.failed(); }

 private:
  ByteSource& in_;
  Scratch memory_;
  std::uint8_t* buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
};

// Output gathered in blocks. The last kWindow bytes stay in the buffer after
// they are passed on, so a string seen there is copied rather than rebuilt
// from the table.
constexpr std::size_t kWindow = 256 * 1024;
constexpr std::size_t kOutCapacity = kWindow + kOutBlock + kMaxString + 64;

class Output {
 public:
  explicit Output(ByteSink& out)
      : out_(out), memory_(ScratchKind::kLzwOutput, kOutCapacity), buf_(static_cast<std::uint8_t*>(memory_.get())) {}
  /// Room for n more bytes (n <= kMaxString) and 16 bytes of slack; false
  /// when the sink stops.
  bool Reserve(std::size_t n) {
    if (used_ + n + 16 <= kOutCapacity) return true;
    if (!Flush()) return false;
    std::size_t shift = used_ - kWindow;
    std::memmove(buf_, buf_ + shift, kWindow);
    base_ += shift;
    used_ -= shift;
    flushed_ = used_;
    return true;
  }
  std::uint8_t* end() { return buf_ + used_; }
  void Advance(std::size_t n) { used_ += n; }
  /// The stream offset of the next byte.
  std::uint64_t position() const { return base_ + used_; }
  /// The byte at stream offset pos, when it is still held (kNowhere never is).
  const std::uint8_t* At(std::uint64_t pos) const {
    return pos - base_ < used_ ? buf_ + (pos - base_) : nullptr;
  }
  /// Passes on what is not passed on yet.
  bool Flush() {
    if (used_ == flushed_) return true;
    std::size_t from = flushed_;
    flushed_ = used_;
    return out_.Put(buf_ + from, used_ - from);
  }
  bool full() const { return used_ - flushed_ >= kOutBlock; }

 private:
  ByteSink& out_;
  Scratch memory_;
  std::uint8_t* buf_;
  std::size_t used_ = 0;
  std::size_t flushed_ = 0;
  std::uint64_t base_ = 0;
};

constexpr std::uint64_t kNowhere = ~std::uint64_t{0};

// Copies len bytes from src to dst; src + len <= dst (the source precedes
// the destination, though a short one may lie within 16 bytes of it).
inline void CopyString(std::uint8_t* dst, const std::uint8_t* src, std::size_t len) {
  if (len <= 16) {
    std::uint8_t tmp[16];
    std::memcpy(tmp, src, 16);
    std::memcpy(dst, tmp, 16);
  } else {
    std::memcpy(dst, src, len);
  }
}

// The string table of methods 8 and 9, indexed by code.
struct CodeTable {
  std::uint64_t where[kMaxString];  ///< stream offset of the string's latest copy
  std::uint16_t prefix[kMaxString];
  std::uint16_t length[kMaxString];
  std::uint8_t suffix[kMaxString];
  std::uint8_t first[kMaxString];

  /// Writes the string of code (>= 256) backwards from its last byte at q.
  void Rebuild(unsigned code, std::uint8_t* q) const {
    while (code >= 256) {
      *q-- = suffix[code];
      code = prefix[code];
    }
    *q = static_cast<std::uint8_t>(code);
  }
};

inline std::uint32_t Load32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// Methods 8 and 9: codes of 9 bits up to max_bits, least significant bit
// first, in groups of (width) bytes; a width change or a clear ends the group.
DecodeResult DecodeGrouped(Input& input, Output& output, unsigned max_bits) {
  // Not zeroed: only the 256 single bytes need values at the start, and a
  // later code is read only once its entry has been written.
  ScratchObject<CodeTable> table(ScratchKind::kLzwTable);
  for (unsigned c = 0; c < 256; ++c) {
    table->prefix[c] = 0;
    table->length[c] = 1;
    table->suffix[c] = static_cast<std::uint8_t>(c);
    table->first[c] = static_cast<std::uint8_t>(c);
    table->where[c] = kNowhere;
  }
  const unsigned max_codes = 1u << max_bits;
  unsigned bits = 9;
  unsigned max_code = (1u << bits) - 1;
  unsigned free_code = kFirstFree;
  int old = -1;           // the previous code; -1 at the start and after a clear
  std::uint64_t last = 0;  // the stream offset of its string

  while (true) {
    std::size_t avail = input.Fill(bits);
    if (avail < bits && input.failed()) return DecodeResult::kReadFailed;
    const unsigned group_bits = bits;
    std::size_t group = avail < bits ? avail : bits;
    const unsigned codes = static_cast<unsigned>(group * 8 / bits);
    if (codes == 0) break;
    const std::uint8_t* p = input.data();
    const std::uint32_t mask = (1u << bits) - 1;
    bool end_group = false;
    for (unsigned i = 0; i < codes && !end_group; ++i) {
      unsigned bit = i * bits;
      unsigned code = (Load32(p + (bit >> 3)) >> (bit & 7)) & mask;
      if (code == kClear && old >= 0) {
        bits = 9;
        max_code = (1u << bits) - 1;
        free_code = kFirstFree;
        old = -1;
        end_group = true;
        continue;
      }
      if (old < 0) {
        if (code >= 256) return DecodeResult::kBadData;
        if (!output.Reserve(1)) return DecodeResult::kStopped;
        last = output.position();
        *output.end() = static_cast<std::uint8_t>(code);
        output.Advance(1);
        old = static_cast<int>(code);
        continue;
      }
      std::uint8_t head;
      const std::uint64_t here = output.position();
      if (code < free_code) {
        // One path for single bytes and strings: copied from where the
        // string was last written, or rebuilt from the table.
        unsigned len = table->length[code];
        if (!output.Reserve(len)) return DecodeResult::kStopped;
        const std::uint8_t* src = output.At(table->where[code]);
        if (src != nullptr) CopyString(output.end(), src, len);
        else table->Rebuild(code, output.end() + len - 1);
        head = *output.end();
        table->where[code] = here;
        output.Advance(len);
      } else if (code == free_code && free_code < max_codes) {
        // The string being defined: the previous one and its own first byte.
        unsigned len = table->length[old];
        if (!output.Reserve(len + 1)) return DecodeResult::kStopped;
        head = table->first[old];
        if (old < 256) *output.end() = head;
        else CopyString(output.end(), output.At(last), len);
        output.end()[len] = head;
        table->where[code] = here;
        output.Advance(len + 1);
      } else {
        return DecodeResult::kBadData;
      }
      if (free_code < max_codes) {
        table->prefix[free_code] = static_cast<std::uint16_t>(old);
        table->suffix[free_code] = head;
        table->first[free_code] = table->first[old];
        table->length[free_code] = static_cast<std::uint16_t>(table->length[old] + 1);
        if (code != free_code) table->where[free_code] = last;
        ++free_code;
        if (free_code > max_code && bits < max_bits) {
          ++bits;
          max_code = bits == max_bits ? max_codes : (1u << bits) - 1;
          end_group = true;
        }
      }
      last = here;
      old = static_cast<int>(code);
    }
    if (output.full() && !output.Flush()) return DecodeResult::kStopped;
    input.Skip(group);
    if (group < group_bits) break;  // the last, short group
  }
  if (input.failed()) return DecodeResult::kReadFailed;
  return output.Flush() ? DecodeResult::kDone : DecodeResult::kStopped;
}

// Methods 5, 6 and 7: 12-bit codes, most significant bit first (two codes in
// three bytes), each the slot of its string in the hashed table.
DecodeResult DecodeHashed(Input& input, Output& output, LzwVariant variant) {
  auto table = std::make_unique<LzwHashTable>(variant);
  int old = -1;
  while (true) {
    std::size_t avail = input.Fill(3);
    if (avail < 3 && input.failed()) return DecodeResult::kReadFailed;
    if (avail < 2) break;
    const std::uint8_t* p = input.data();
    unsigned pair[2] = {(unsigned{p[0]} << 4) | (p[1] >> 4), ((p[1] & 0xFu) << 8) | p[2]};
    unsigned count = avail >= 3 ? 2 : 1;
    input.Skip(count == 2 ? 3 : 2);
    for (unsigned i = 0; i < count; ++i) {
      unsigned code = pair[i];
      std::uint8_t head;
      unsigned len;
      unsigned from;  // the slot whose string is written
      bool extra = false;
      if (table->used(code)) {
        if (old < 0 && table->length(code) != 1) return DecodeResult::kBadData;
        if (!table->Settle(code)) return DecodeResult::kBadData;
        from = code;
        len = table->length(code);
        head = 0;
      } else {
        // A free slot is the string being defined, the previous one and its
        // own first byte, whichever free slot it names: so the other readers
        // take it, and the next string is entered with this code as its
        // prefix (a string that reads only once that slot is filled).
        if (old < 0) return DecodeResult::kBadData;
        auto prev = static_cast<std::uint16_t>(old);
        if (!table->Settle(prev)) return DecodeResult::kBadData;
        from = prev;
        len = table->length(prev) + 1u;
        extra = true;
      }
      if (!output.Reserve(len)) return DecodeResult::kStopped;
      std::uint8_t* q = output.end() + len - 1;
      if (extra) *q-- = table->first(from);
      unsigned c = from;
      while (table->prefix(c) != LzwHashTable::kNoPrefix) {
        *q-- = table->suffix(c);
        c = table->prefix(c);
      }
      *q = table->suffix(c);
      head = table->suffix(c);
      output.Advance(len);
      if (old >= 0 && !table->full()) table->Add(static_cast<std::uint16_t>(old), head);
      old = static_cast<int>(code);
    }
    if (output.full() && !output.Flush()) return DecodeResult::kStopped;
  }
  if (input.failed()) return DecodeResult::kReadFailed;
  return output.Flush() ? DecodeResult::kDone : DecodeResult::kStopped;
}

}  // namespace

DecodeResult LzwDecode(ByteSource& in, ByteSink& out, LzwVariant variant) {
  Input input(in);
  Output output(out);
  switch (variant) {
    case LzwVariant::kOldHash:
    case LzwVariant::kNewHash:
      return DecodeHashed(input, output, variant);
    case LzwVariant::kCrunch: {
      std::size_t avail = input.Fill(1);
      if (avail == 0) return input.failed() ? DecodeResult::kReadFailed : DecodeResult::kTruncated;
      if (input.data()[0] != 12) return DecodeResult::kBadData;
      input.Skip(1);
      return DecodeGrouped(input, output, 12);
    }
    case LzwVariant::kSquash:
      return DecodeGrouped(input, output, 13);
  }
  return DecodeResult::kBadData;
}

}  // namespace arcfmt
