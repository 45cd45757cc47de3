// The fixed 4096-slot string table of the old crunch methods (5, 6 and 7),
// shared by their encoder and decoder: a string's code is the slot its
// (prefix, character) pair hashes to.
#ifndef ARCSWEEP_ARCFMT_COMMON_LZW_HASH_H_
#define ARCSWEEP_ARCFMT_COMMON_LZW_HASH_H_

#include <array>
#include <cstdint>

#include "arcfmt/common/lzw_variant.h"

namespace arcfmt {

class LzwHashTable {
 public:
  static constexpr unsigned kSlots = 4096;
  static constexpr std::uint16_t kNoPrefix = 0xFFFF;  ///< the prefix of the 256 one-byte strings

  /// An empty table for variant (kOldHash or kNewHash), with the 256 one-byte
  /// strings entered.
  explicit LzwHashTable(LzwVariant variant);

  bool full() const { return count_ == kSlots; }
  bool used(unsigned slot) const { return length_[slot] != 0; }
  /// The slot the string prefix + c would take now (the table must not be full).
  unsigned SlotFor(std::uint16_t prefix, std::uint8_t c) const;
  /// Enters prefix + c at SlotFor(prefix, c) and returns that slot. A prefix
  /// that is a free slot (a reader takes a code naming one for the string
  /// being defined, and that code then is the prefix of the next string), or
  /// a string not settled, makes a string that is not settled.
  unsigned Add(std::uint16_t prefix, std::uint8_t c);
  /// Makes slot's string known (its length and first byte) from its chain of
  /// prefixes, as it reads now: false when the slot is free or the chain meets
  /// a free slot or comes back on itself. Immediate for a settled string.
  bool Settle(unsigned slot);
  /// The slot holding prefix + c, or -1.
  int Find(std::uint16_t prefix, std::uint8_t c) const;
  /// The slot of the one-byte string c.
  unsigned Single(std::uint8_t c) const { return single_[c]; }

  std::uint16_t prefix(unsigned slot) const { return prefix_[slot]; }
  std::uint8_t suffix(unsigned slot) const { return suffix_[slot]; }
  std::uint8_t first(unsigned slot) const { return first_[slot]; }
  std::uint16_t length(unsigned slot) const { return length_[slot]; }

 private:
  unsigned Home(std::uint16_t prefix, std::uint8_t c) const;
  /// The last slot of the chain that starts at slot.
  unsigned ChainEnd(unsigned slot) const;

  bool new_hash_;
  unsigned count_ = 0;
  std::array<std::uint16_t, kSlots> prefix_{};
  std::array<std::uint8_t, kSlots> suffix_{};
  std::array<std::uint8_t, kSlots> first_{};
  std::array<std::uint16_t, kSlots> length_{};  ///< 0: slot free
  std::array<std::uint16_t, kSlots> next_{};    ///< chain link; 0 ends the chain
  /// The strings whose chain ran through a free slot when they were entered:
  /// their length and first byte are known only once Settle succeeds (slots
  /// are never freed, so a settled string stays as it is).
  std::array<bool, kSlots> unsettled_{};
  std::array<std::uint16_t, 256> single_{};
};

}  // namespace arcfmt

#endif  // ARCSWEEP_ARCFMT_COMMON_LZW_HASH_H_
