// The heap in conventional memory. Blocks come from the free list (first
// fit) or from the heap top. The free list lies just below the heap end and
// grows downward in 8-byte entries (start far pointer, end far pointer); its
// entries live in the arena, so that copying the bytes below the heap end
// away and back keeps the whole heap. Entries are not ordered: a removed
// entry is replaced by the lowest one.
#include <algorithm>

#include "support/runtime.h"
#include "support/runtime_internal.h"

namespace support {

namespace {

constexpr DWord kEntrySize = 8;
constexpr DWord kGranule = 8;
// The free-list offset must stay a nonzero word: at most 8191 entries.
constexpr DWord kMaxEntries = 0x10000 / kEntrySize - 1;

DWord g_heap_org = 0;  // linear
DWord g_heap_top = 0;  // linear
Word g_end_segment = 0;
DWord g_entries = 0;

struct Range {
  DWord start = 0;
  DWord end = 0;
};

FarPtr Normalized(DWord linear) {
  return FarPtr{static_cast<Word>(linear & 15), static_cast<Word>(linear >> 4)};
}

machine::Arena& Mem() { return Machine().Memory(); }

// Linear address of the heap end, the top of the free list.
DWord HeapEnd() { return DWord{g_end_segment} * 16; }

// Linear address of entry i (0 is the lowest).
DWord EntryAt(DWord i) { return HeapEnd() - kEntrySize * (g_entries - i); }

// The lowest byte the free list occupies.
DWord ListLow() { return HeapEnd() - kEntrySize * g_entries; }

Range ReadEntry(DWord i) {
  DWord at = EntryAt(i);
  machine::Arena& mem = Mem();
  FarPtr start = mem.ReadFar(static_cast<Word>(at >> 4), static_cast<Word>(at & 15));
  FarPtr end = mem.ReadFar(static_cast<Word>(at >> 4), static_cast<Word>((at & 15) + 4));
  return Range{machine::Arena::Linear(start), machine::Arena::Linear(end)};
}

void WriteEntry(DWord i, Range r) {
  DWord at = EntryAt(i);
  machine::Arena& mem = Mem();
  mem.WriteFar(static_cast<Word>(at >> 4), static_cast<Word>(at & 15), Normalized(r.start));
  mem.WriteFar(static_cast<Word>(at >> 4), static_cast<Word>((at & 15) + 4), Normalized(r.end));
}

// The list is kept in address order (entry 0, the lowest in memory, holds
// the lowest block), so a block taken and given back leaves the list byte
// for byte as it was, whatever else happened to it in between.

// Drops entry i; the entries below it move up one place and the list shrinks.
void RemoveEntry(DWord i) {
  for (DWord j = i; j > 0; --j) WriteEntry(j, ReadEntry(j - 1));
  --g_entries;
}

// Adds an entry at its place in address order; false when the list would
// reach the heap top.
bool AddEntry(Range r) {
  if (g_entries == kMaxEntries || ListLow() - kEntrySize < g_heap_top) return false;
  DWord place = 0;
  while (place < g_entries && ReadEntry(place).start < r.start) ++place;
  ++g_entries;
  for (DWord k = 0; k < place; ++k) WriteEntry(k, ReadEntry(k + 1));
  WriteEntry(place, r);
  return true;
}

}  // namespace

namespace internal {

void StartHeap(const machine::ProgramLayout& layout) {
  g_heap_org = machine::Arena::Linear(layout.heap_org);
  g_heap_top = g_heap_org;
  g_end_segment = static_cast<Word>(machine::Arena::Linear(layout.heap_end) >> 4);
  g_entries = 0;
}

}  // namespace internal

FarPtr HeapTop() { return Normalized(g_heap_top); }

FarPtr FreeListPointer() {
  Word offset = static_cast<Word>(g_entries == 0 ? 0 : 0x10000 - kEntrySize * g_entries);
  return FarPtr{offset, static_cast<Word>(g_end_segment - 0x1000)};
}

FarPtr HeapAlloc(Word size) {
  if (size == 0) return FarPtr{};
  DWord need = (DWord{size} + kGranule - 1) / kGranule * kGranule;
  for (DWord i = 0; i < g_entries; ++i) {
    Range r = ReadEntry(i);
    if (r.end - r.start < need) continue;
    if (r.end - r.start == need) {
      RemoveEntry(i);
    } else {
      WriteEntry(i, Range{r.start + need, r.end});
    }
    return Normalized(r.start);
  }
  if (ListLow() - g_heap_top < need) return FarPtr{};
  DWord block = g_heap_top;
  g_heap_top += need;
  return Normalized(block);
}

void HeapRelease(FarPtr block, Word size) {
  if (size == 0) return;
  Range r{machine::Arena::Linear(block), 0};
  r.end = r.start + (DWord{size} + kGranule - 1) / kGranule * kGranule;
  if (r.start < g_heap_org || r.end > g_heap_top) return;  // not a heap block

  // Join the free neighbours on either side.
  for (DWord i = 0; i < g_entries;) {
    Range e = ReadEntry(i);
    if (e.end == r.start || e.start == r.end) {
      r.start = std::min(r.start, e.start);
      r.end = std::max(r.end, e.end);
      RemoveEntry(i);
      i = 0;
    } else {
      ++i;
    }
  }
  if (r.end == g_heap_top) {
    g_heap_top = r.start;
    return;
  }
  // With no room left for an entry the block stays in use: a lost block
  // does less harm than a free list that runs into the heap.
  AddEntry(r);
}

DWord HeapMaxBlock() {
  DWord best = ListLow() - g_heap_top;
  for (DWord i = 0; i < g_entries; ++i) {
    Range r = ReadEntry(i);
    best = std::max(best, r.end - r.start);
  }
  return best;
}

}  // namespace support
