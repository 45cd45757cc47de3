/*
 * Checks the heap from two sides: through the addresses and sizes its functions return, and
 * through the free list as it lies in the machine's memory. The fixture restarts the run time for
 * a fresh heap and keeps the program layout to work out where the heap begins and ends. Addresses
 * are compared in linear form, since different far pointers can name the same byte. Many tests
 * allocate one extra block as a barrier, because a block released at the heap top lowers the top
 * instead of entering the list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/runtime.h"
#include "tests/testkit/test_machine.h"

namespace support {
namespace {

using machine::Arena;

class HeapTest : public ::testing::Test {
 protected:
  HeapTest() {
    UseMachine(&m_.dos());
    StartRuntime();
    layout_ = m_.dos().Layout();
  }

  DWord Lin(FarPtr p) const { return Arena::Linear(p); }
  DWord Org() const { return Arena::Linear(layout_.heap_org); }
  DWord End() const { return Arena::Linear(layout_.heap_end); }

  // The free list as the arena holds it, lowest entry first: {start, end} linear.
  std::vector<std::pair<DWord, DWord>> FreeList() {
    std::vector<std::pair<DWord, DWord>> list;
    FarPtr p = FreeListPointer();
    // Offset 0 marks an empty list; reading on from there would take heap bytes for entries.
    if (p.offset == 0) return list;
    Arena& mem = m_.dos().Memory();
    // The pointer's segment lies 0x1000 paragraphs below the heap end, so offset 0x10000 is that
    // end. The counter is a DWord because a Word would wrap to 0 and never reach the limit.
    for (DWord off = p.offset; off < 0x10000; off += 8) {
      FarPtr start = mem.ReadFar(p.segment, static_cast<Word>(off));
      FarPtr end = mem.ReadFar(p.segment, static_cast<Word>(off + 4));
      // Stored pointers are normalized, with the offset below one paragraph.
      EXPECT_LT(start.offset, 16);
      EXPECT_LT(end.offset, 16);
      list.emplace_back(Lin(start), Lin(end));
    }
    return list;
  }

  testkit::TestMachine m_;
  machine::ProgramLayout layout_;
};

TEST_F(HeapTest, StartsEmptyAndAllocatesFromTheTopInRoundedNormalizedBlocks) {
  EXPECT_EQ(Lin(HeapTop()), Org());
  EXPECT_EQ(FreeListPointer(), (FarPtr{0, static_cast<Word>(End() / 16 - 0x1000)}));
  EXPECT_EQ(HeapMaxBlock(), End() - Org());

  FarPtr a = HeapAlloc(10);
  FarPtr b = HeapAlloc(8);
  EXPECT_EQ(Lin(a), Org());
  // 10 bytes are rounded up to 16, the next multiple of 8.
  EXPECT_EQ(Lin(b), Org() + 16);
  EXPECT_LT(a.offset, 16);
  EXPECT_LT(b.offset, 16);
  EXPECT_EQ(Lin(HeapTop()), Org() + 24);
  EXPECT_EQ(HeapTop().offset, (Org() + 24) % 16);
  EXPECT_EQ(HeapMaxBlock(), End() - Org() - 24);
}

TEST_F(HeapTest, ReleasedBlocksGoToTheFreeListInTheArenaAndMerge) {
  FarPtr a = HeapAlloc(16), b = HeapAlloc(16), c = HeapAlloc(16), d = HeapAlloc(16);
  HeapAlloc(16);  // keeps d off the heap top
  DWord top = Lin(HeapTop());

  HeapRelease(a, 16);
  HeapRelease(c, 16);
  ASSERT_EQ(FreeList().size(), 2u);
  // Two entries of 8 bytes put the start of the list 16 bytes below the heap end.
  EXPECT_EQ(FreeListPointer(), (FarPtr{0x10000 - 16, static_cast<Word>(End() / 16 - 0x1000)}));
  EXPECT_EQ(FreeList()[0], std::make_pair(Lin(a), Lin(a) + 16));  // in address order
  EXPECT_EQ(FreeList()[1], std::make_pair(Lin(c), Lin(c) + 16));

  HeapRelease(b, 16);  // joins a and c
  ASSERT_EQ(FreeList().size(), 1u);
  EXPECT_EQ(FreeList()[0], std::make_pair(Lin(a), Lin(c) + 16));
  HeapRelease(d, 16);  // joins from above
  ASSERT_EQ(FreeList().size(), 1u);
  EXPECT_EQ(FreeList()[0], std::make_pair(Lin(a), Lin(d) + 16));
  EXPECT_EQ(Lin(HeapTop()), top);
}

TEST_F(HeapTest, RemovingAnEntryAboveTheLowestKeepsTheOthers) {
  FarPtr a = HeapAlloc(8), b = HeapAlloc(8), c = HeapAlloc(8), d = HeapAlloc(8), e = HeapAlloc(8);
  HeapAlloc(8);
  HeapRelease(a, 8);
  HeapRelease(c, 8);
  HeapRelease(e, 8);  // list: e, c, a
  // b touches the end of a and the start of c, so both entries are removed and one block from a up
  // to d takes their place. The entry for e must survive the moves.
  HeapRelease(b, 8);  // takes in c and a, both above the lowest entry
  auto list = FreeList();
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<std::pair<DWord, DWord>>{{Lin(a), Lin(d)}, {Lin(e), Lin(e) + 8}}));
}

TEST_F(HeapTest, ABlockTakenAndGivenBackLeavesTheListAsItWas) {
  // Holes of 8, 24, 16 and 24 bytes between blocks in use, freed in every
  // order; then a block of each size is taken (an exact fit or a split of
  // whichever hole comes first) and given back.
  std::vector<int> holes{0, 2, 5, 7};
  // Blocks 0, 2, 5 and 7 become the holes. The others stay in use so that no two holes join, and
  // the last one keeps hole 7 off the heap top.
  const Word sizes[] = {8, 48, 24, 8, 40, 16, 8, 24, 16};
  do {
    for (Word take : {8, 16, 24}) {
      // Each round needs an empty heap, as blocks of the previous round were never released.
      StartRuntime();
      std::vector<FarPtr> blocks;
      for (Word size : sizes) blocks.push_back(HeapAlloc(size));
      for (int h : holes) HeapRelease(blocks[h], sizes[h]);
      auto before = FreeList();
      FarPtr pointer = FreeListPointer();
      // The first hole in address order that is large enough serves: 8 takes block 0 exactly, 16
      // splits the 24 bytes of block 2, and 24 takes block 2 exactly. The release must then refill
      // the same place or rejoin the rest of the split hole.
      FarPtr taken = HeapAlloc(take);
      HeapRelease(taken, take);
      ASSERT_EQ(FreeList(), before) << take;
      ASSERT_EQ(FreeListPointer(), pointer);
    }
  } while (std::next_permutation(holes.begin(), holes.end()));
}

TEST_F(HeapTest, ReleaseAtTheTopLowersItAndTakesInTheFreeBlockBelow) {
  FarPtr a = HeapAlloc(8), b = HeapAlloc(24), c = HeapAlloc(40);
  HeapRelease(b, 24);
  EXPECT_EQ(FreeList().size(), 1u);
  HeapRelease(c, 40);
  // c first joins the free b, and the joined block reaches the top, so the top falls to b and not
  // just to c.
  EXPECT_EQ(Lin(HeapTop()), Lin(b));
  EXPECT_EQ(FreeListPointer().offset, 0);
  HeapRelease(a, 8);
  EXPECT_EQ(Lin(HeapTop()), Org());
}

TEST_F(HeapTest, FirstFitSplitsAFreeBlockFromItsStart) {
  FarPtr a = HeapAlloc(64);
  FarPtr b = HeapAlloc(8);
  HeapAlloc(8);
  HeapRelease(a, 64);
  HeapRelease(b, 8);  // one free block of 72 bytes
  DWord top = Lin(HeapTop());

  // 20 is rounded to 24, which leaves 72 - 24 = 48 bytes in the entry.
  EXPECT_EQ(Lin(HeapAlloc(20)), Lin(a));
  ASSERT_EQ(FreeList().size(), 1u);
  EXPECT_EQ(FreeList()[0], std::make_pair(Lin(a) + 24, Lin(a) + 72));
  EXPECT_EQ(Lin(HeapAlloc(48)), Lin(a) + 24);  // an exact fit empties the list
  EXPECT_EQ(FreeListPointer().offset, 0);
  EXPECT_EQ(Lin(HeapTop()), top);
}

TEST_F(HeapTest, MaxBlockIsTheLargerOfTheBiggestHoleAndTheRoomAtTheTop) {
  while (HeapMaxBlock() >= 60000) ASSERT_NE(HeapAlloc(60000), FarPtr{});
  FarPtr hole = HeapAlloc(4000);
  // The loop above brought the room under 60000, so the size fits a Word. All but 1000 bytes at
  // the top are now taken.
  ASSERT_NE(HeapAlloc(static_cast<Word>(HeapMaxBlock() - 1000)), FarPtr{});
  EXPECT_EQ(HeapMaxBlock(), 1000u);
  HeapRelease(hole, 4000);
  EXPECT_EQ(HeapMaxBlock(), 4000u);
  // 4001 is rounded to 4008, more than the hole or the top can give.
  EXPECT_EQ(HeapAlloc(4001), FarPtr{});
  EXPECT_EQ(Lin(HeapAlloc(4000)), Lin(hole));
  // While the hole was listed, its entry took 8 bytes from the room at the top, leaving 992. The
  // exact fit removed the entry and gave them back.
  EXPECT_EQ(HeapMaxBlock(), 1000u);
}

TEST_F(HeapTest, AllocationStopsBelowTheFreeList) {
  FarPtr a = HeapAlloc(8);
  HeapAlloc(8);
  HeapRelease(a, 8);  // one entry: the list takes the last 8 bytes
  DWord rest = End() - 8 - Lin(HeapTop());
  while (rest > 65528) {
    // 65528 is the largest multiple of 8 that fits in a Word, so rounding adds nothing and rest
    // stays exact.
    ASSERT_NE(HeapAlloc(65528), FarPtr{});
    rest -= 65528;
  }
  // One byte more would run into the list's only entry; the exact rest fits right up to it.
  EXPECT_EQ(HeapAlloc(static_cast<Word>(rest + 1)), FarPtr{});
  EXPECT_NE(HeapAlloc(static_cast<Word>(rest)), FarPtr{});
  EXPECT_EQ(Lin(HeapTop()), End() - 8);
  EXPECT_EQ(HeapMaxBlock(), 8u);
}

TEST_F(HeapTest, ABlockWithoutRoomForItsEntryStaysInUse) {
  FarPtr a = HeapAlloc(8);
  HeapAlloc(8);
  while (HeapMaxBlock() > 0) {
    ASSERT_NE(HeapAlloc(static_cast<Word>(std::min<DWord>(HeapMaxBlock(), 65528))), FarPtr{});
  }
  ASSERT_EQ(Lin(HeapTop()), End());
  HeapRelease(a, 8);  // the list could only grow into the heap
  // The list is still empty, so a is neither listed nor given back to the top, and the next
  // request finds no room.
  EXPECT_EQ(FreeListPointer().offset, 0);
  EXPECT_EQ(HeapAlloc(8), FarPtr{});
}

}  // namespace
}  // namespace support
