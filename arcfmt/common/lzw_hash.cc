#include "arcfmt/common/lzw_hash.h"

namespace arcfmt {

LzwHashTable::LzwHashTable(LzwVariant variant) : new_hash_(variant == LzwVariant::kNewHash) {
  for (unsigned c = 0; c < 256; ++c) single_[c] = static_cast<std::uint16_t>(Add(kNoPrefix, static_cast<std::uint8_t>(c)));
}

unsigned LzwHashTable::Home(std::uint16_t prefix, std::uint8_t c) const {
  std::uint32_t key = static_cast<std::uint16_t>(prefix + c);
  if (new_hash_) return (key * 15073u) & 0xFFF;
  // Mid-square: the middle twelve bits of the square of the key with bit 11 set.
  key |= 0x800;
  return ((key * key) >> 6) & 0xFFF;
}

unsigned LzwHashTable::ChainEnd(unsigned slot) const {
  while (next_[slot] != 0) slot = next_[slot];
  return slot;
}

unsigned LzwHashTable::SlotFor(std::uint16_t prefix, std::uint8_t c) const {
  unsigned slot = Home(prefix, c);
  if (!used(slot)) return slot;
  // Taken: from the end of its chain, 101 slots on, then the next free slot.
  slot = (ChainEnd(slot) + 101) & 0xFFF;
  while (used(slot)) slot = (slot + 1) & 0xFFF;
  return slot;
}

unsigned LzwHashTable::Add(std::uint16_t prefix, std::uint8_t c) {
  unsigned home = Home(prefix, c);
  unsigned slot = home;
  if (used(home)) {
    unsigned end = ChainEnd(home);
    slot = (end + 101) & 0xFFF;
    while (used(slot)) slot = (slot + 1) & 0xFFF;
    next_[end] = static_cast<std::uint16_t>(slot);
  }
  prefix_[slot] = prefix;
  suffix_[slot] = c;
  if (prefix == kNoPrefix) {
    first_[slot] = c;
    length_[slot] = 1;
  } else if (!used(prefix) || unsettled_[prefix]) {
    unsettled_[slot] = true;
    first_[slot] = 0;
    length_[slot] = 1;  // marks the slot used; Settle finds the length
  } else {
    first_[slot] = first_[prefix];
    length_[slot] = static_cast<std::uint16_t>(length_[prefix] + 1);
  }
  ++count_;
  return slot;
}

bool LzwHashTable::Settle(unsigned slot) {
  if (!used(slot)) return false;
  if (!unsettled_[slot]) return true;
  // Back along the prefixes to the first settled string: a chain longer than
  // the table has come back on itself.
  unsigned length = 1;
  unsigned s = slot;
  while (true) {
    s = prefix_[s];
    if (!used(s) || length >= kSlots) return false;
    if (!unsettled_[s]) break;
    ++length;
  }
  length_[slot] = static_cast<std::uint16_t>(length + length_[s]);
  first_[slot] = first_[s];
  unsettled_[slot] = false;
  return true;
}

int LzwHashTable::Find(std::uint16_t prefix, std::uint8_t c) const {
  unsigned slot = Home(prefix, c);
  if (!used(slot)) return -1;
  while (true) {
    if (prefix_[slot] == prefix && suffix_[slot] == c) return static_cast<int>(slot);
    if (next_[slot] == 0) return -1;
    slot = next_[slot];
  }
}

}  // namespace arcfmt
