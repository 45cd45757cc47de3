#include "support/run_child.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "machine/fault_dos.h"
#include "support/dos_utils.h"
#include "support/runtime.h"
#include "tests/testkit/test_machine.h"

namespace support {
namespace {

using machine::Arena;
using machine::Call;

// A host script that writes its command tail and its arguments after
// argv[0] to record, one per line, and exits with status.
std::string RecordingScript(const std::string& record, int status) {
  return "#!/bin/sh\n"
         "printf 'tail=[%s]\\n' \"$DOS_CMDLINE\" > '" +
         record +
         "'\n"
         "for a in \"$@\"; do printf 'arg=[%s]\\n' \"$a\" >> '" +
         record +
         "'; done\n"
         "exit " +
         std::to_string(status) + "\n";
}

// Records the INT 23h and INT 24h vectors in force when a child starts.
class ExecSpy : public machine::DosWrapper {
 public:
  using DosWrapper::DosWrapper;
  machine::DosError Exec(std::string_view program, std::string_view tail) override {
    vectors.emplace_back(target().GetVector(0x23), target().GetVector(0x24));
    programs.emplace_back(program);
    return DosWrapper::Exec(program, tail);
  }
  machine::DosError Spawn(std::string_view program, std::string_view tail, Word capture, Word* child) override {
    vectors.emplace_back(target().GetVector(0x23), target().GetVector(0x24));
    programs.emplace_back(program);
    return DosWrapper::Spawn(program, tail, capture, child);
  }
  std::vector<std::pair<FarPtr, FarPtr>> vectors;
  std::vector<std::string> programs;
};

// Everything of the program's memory that a child run must leave as it was.
struct MemoryPicture {
  FarPtr heap_top;
  FarPtr free_list;
  DWord max_block = 0;
  Word block_size = 0;
  std::vector<Byte> live;  // the bytes of the live heap blocks
  std::vector<Byte> list;  // the free list's paragraphs up to the block end
  FarPtr int23, int24;
  friend bool operator==(const MemoryPicture&, const MemoryPicture&) = default;
};

std::vector<std::pair<ChildEvent, Word>> g_events;
void RecordEvent(ChildEvent event, Word value) { g_events.emplace_back(event, value); }

void Handler(machine::Regs&) {}

class RunChildTest : public ::testing::Test {
 protected:
  RunChildTest() : m_({.comspec = "C:\\SHELL.SH"}), spy_(m_.dos()) {
    UseMachine(&spy_);
    StartRuntime();
    InitDosUtilities();
    layout_ = m_.dos().Layout();
    InstallScript("CHILD.SH", child_record_, 7);
    InstallScript("SHELL.SH", shell_record_, 0);
    // The program's own handlers, as a tool has them while it works.
    own23_ = m_.dos().RegisterHandler(&Handler);
    own24_ = m_.dos().RegisterHandler(&Handler);
    SetVector(0x23, own23_);
    SetVector(0x24, own24_);
    g_events.clear();
  }
  ~RunChildTest() override { UseMachine(&m_.dos()); }

  void InstallScript(const std::string& name, const std::string& record, int status) {
    m_.WriteFile('C', name, RecordingScript(record, status));
    std::filesystem::permissions(m_.DrivePath('C', name), std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
  }

  // What a recording script wrote, or "" when it did not run.
  static std::string Record(const std::string& path) {
    if (!std::filesystem::exists(path)) return "";
    std::string text = testkit::ReadHostFile(path);
    std::filesystem::remove(path);
    return text;
  }

  MemoryPicture Picture() {
    Arena& mem = m_.dos().Memory();
    MemoryPicture p;
    p.heap_top = HeapTop();
    p.free_list = FreeListPointer();
    p.max_block = HeapMaxBlock();
    p.block_size = mem.ReadWord(static_cast<Word>(PrefixSegment() - 1), 3);
    for (auto [block, size] : live_)
      p.live.insert(p.live.end(), mem.At(Arena::Linear(block)), mem.At(Arena::Linear(block) + size));
    p.list.assign(mem.At(DWord{FreeListBase()} * 16), mem.At(DWord{BlockEndAtStart} * 16));
    p.int23 = GetVector(0x23);
    p.int24 = GetVector(0x24);
    return p;
  }

  // A heap with live blocks and a free list of four entries (32 bytes),
  // each hole smaller than the list; the blocks are filled so that their
  // bytes count.
  void FillHeapWithHoles() {
    const std::vector<Word> sizes = {8, 16, 24, 8, 40, 16, 8, 24, 16};
    std::vector<FarPtr> blocks;
    live_.clear();
    for (Word size : sizes) {
      FarPtr b = HeapAlloc(size);
      for (Word i = 0; i < size; ++i) m_.dos().Memory().WriteByte(b.segment, Word(b.offset + i), Byte(size + i));
      blocks.push_back(b);
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      if (i % 2 == 1) {
        HeapRelease(blocks[i], sizes[i]);
      } else {
        live_.emplace_back(blocks[i], sizes[i]);
      }
    }
  }

  // A fresh run time with the program's own vectors and a heap with holes;
  // heap_holding: a deep stack leaves no room below it, so the free list
  // must wait in a heap block. The picture before any child.
  MemoryPicture FreshHeap(bool heap_holding) {
    StartRuntime();
    InitDosUtilities();
    SetVector(0x23, own23_);
    SetVector(0x24, own24_);
    FillHeapWithHoles();
    if (heap_holding) SetStackPointer(200);
    spy_.vectors.clear();
    return Picture();
  }

  // The heap after children hands out the same blocks as a fresh one.
  void ExpectHeapAsFresh() {
    std::vector<DWord> after_child = AllocationTrace();
    StartRuntime();
    InitDosUtilities();
    FillHeapWithHoles();
    EXPECT_EQ(AllocationTrace(), after_child);
  }

  // The addresses a fixed series of allocations and frees gives.
  static std::vector<DWord> AllocationTrace() {
    std::vector<DWord> trace;
    std::vector<FarPtr> got;
    for (Word size : {8, 16, 8, 64, 8}) {
      got.push_back(HeapAlloc(size));
      trace.push_back(Arena::Linear(got.back()));
    }
    HeapRelease(got[1], 16);
    trace.push_back(Arena::Linear(HeapAlloc(16)));
    trace.push_back(HeapMaxBlock());
    return trace;
  }

  testkit::TestMachine m_;
  ExecSpy spy_;
  std::string child_record_ = m_.temp().Join("child.txt");
  std::string shell_record_ = m_.temp().Join("shell.txt");
  machine::ProgramLayout layout_;
  FarPtr own23_, own24_;
  std::vector<std::pair<FarPtr, Word>> live_;  // blocks in use and their sizes
};

TEST_F(RunChildTest, CommandReachesTheChildDirectlyOrThroughTheInterpreter) {
  struct Case {
    std::string command;
    bool via_interpreter;
    std::string child;  // what the child script records
    std::string shell;  // what the interpreter script records
  };
  const std::string long_command = "C:\\CHILD.SH " + std::string(188, 'x');
  const std::vector<Case> cases = {
      {"C:\\CHILD.SH -r X.ARC \\temp.$$$", false,
       "tail=[-r X.ARC \\temp.$$$]\narg=[-r]\narg=[X.ARC]\narg=[\\temp.$$$]\n", ""},
      {"C:\\CHILD.SH -r X.ARC \\temp.$$$", true, "",
       "tail=[/C C:\\CHILD.SH -r X.ARC \\temp.$$$]\narg=[/C]\narg=[C:\\CHILD.SH]\narg=[-r]\narg=[X.ARC]\n"
       "arg=[\\temp.$$$]\n"},
      {"C:\\CHILD.SH", false, "tail=[]\n", ""},
      {"C:\\CHILD.SH  two  blanks", false, "tail=[ two  blanks]\narg=[two]\narg=[blanks]\n", ""},
      {"", false, "", "tail=[]\n"},
      {"", true, "", "tail=[]\n"},
      // "/C " and the command are cut to 127, the start passes 126: 123 of the command.
      {long_command, true, "",
       "tail=[/C " + long_command.substr(0, 123) + "]\narg=[/C]\narg=[C:\\CHILD.SH]\narg=[" + std::string(111, 'x') +
           "]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + (c.via_interpreter ? " via interpreter" : " direct"));
    EXPECT_EQ(RunChild(c.command, c.via_interpreter), kChildRan);
    EXPECT_EQ(Record(child_record_), c.child);
    EXPECT_EQ(Record(shell_record_), c.shell);
    EXPECT_EQ(ChildExitWord(), c.child.empty() ? 0 : 7);  // the exit code is not the result
  }
}

TEST_F(RunChildTest, ChildRunsWithTheStartVectorsAndTheProgramGetsItsMemoryBack) {
  for (bool heap_holding : {false, true}) {
    SCOPED_TRACE(heap_holding ? "free list held in a heap block" : "free list held at the stack bottom");
    MemoryPicture before = FreshHeap(heap_holding);
    ASSERT_FALSE(before.list.empty());

    EXPECT_EQ(RunChild("C:\\CHILD.SH a", false), kChildRan);
    EXPECT_EQ(RunChild("C:\\CHILD.SH b", true), kChildRan);
    EXPECT_EQ(Record(shell_record_), "tail=[/C C:\\CHILD.SH b]\narg=[/C]\narg=[C:\\CHILD.SH]\narg=[b]\n");
    ASSERT_EQ(spy_.vectors.size(), 2u);
    for (const auto& during : spy_.vectors) EXPECT_EQ(during, std::make_pair(StartVector23(), StartVector24()));
    EXPECT_NE(own23_, StartVector23());
    EXPECT_EQ(Picture(), before);

    ExpectHeapAsFresh();
  }
}

// The free list is copied away before the block shrinks: a list that
// reaches within two paragraphs of the heap top lies where the shrink puts
// the new memory control block.
TEST_F(RunChildTest, FreeListNearTheHeapTopComesBackWhole) {
  struct Case {
    const char* what;
    DWord gap;  // bytes between the heap top and the list's lowest entry
  } cases[] = {{"far from the heap top", 4096}, {"within two paragraphs of the heap top", 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartRuntime();
    InitDosUtilities();
    // A hole large enough to hold the list, then 2,520 holes of 8 bytes: a
    // list of over 20,000 bytes, so that the shrink releases enough.
    const Word kHoles = 2520;
    FarPtr big = HeapAlloc(kHoles * 8 + 64);
    ASSERT_NE(big, FarPtr{});
    std::vector<FarPtr> small;
    for (Word i = 0; i < 2 * kHoles; ++i) {
      small.push_back(HeapAlloc(8));
      ASSERT_NE(small.back(), FarPtr{});
    }
    live_.clear();
    for (Word i = 0; i < 2 * kHoles; ++i) {
      if (i % 2 == 1) {
        HeapRelease(small[i], 8);
      } else {
        m_.dos().Memory().WriteByte(small[i].segment, small[i].offset, Byte(i));
        live_.emplace_back(small[i], 8);
      }
    }
    // Fill from the top up to the gap asked for; the big hole is given back
    // last, so that the filling cannot use it.
    DWord room = static_cast<DWord>(LinearDistance(FarPtr{0, FreeListBase()}, HeapTop()));
    ASSERT_GT(room, c.gap);
    DWord fill = room - c.gap;
    while (fill > 0) {
      Word part = static_cast<Word>(std::min<DWord>(fill, 0xFFF0));
      ASSERT_NE(HeapAlloc(part), FarPtr{});
      fill -= part;
    }
    HeapRelease(big, kHoles * 8 + 64);
    DWord gap = static_cast<DWord>(LinearDistance(FarPtr{0, FreeListBase()}, HeapTop()));
    EXPECT_LE(gap, c.gap);
    MemoryPicture before = Picture();
    EXPECT_EQ(RunChild("C:\\CHILD.SH", false), kChildRan);
    EXPECT_EQ(Record(child_record_), "tail=[]\n");
    EXPECT_EQ(Picture(), before);
  }
}

TEST_F(RunChildTest, MissingProgramGivesTwoAndChangesNothing) {
  FillHeapWithHoles();
  MemoryPicture before = Picture();
  EXPECT_EQ(RunChild("C:\\NONE.EXE x", false, &RecordEvent), StartError(machine::kFileNotFound));
  EXPECT_EQ(Picture(), before);
  EXPECT_EQ(g_events, (std::vector<std::pair<ChildEvent, Word>>{
                          {ChildEvent::kCommandBuilt, 0}, {ChildEvent::kChildEnded, 0}, {ChildEvent::kMemoryRestored, 0}}));
}

TEST_F(RunChildTest, ProgressEventsComeInOrder) {
  RunChild("C:\\CHILD.SH x", false, &RecordEvent);
  EXPECT_EQ(g_events, (std::vector<std::pair<ChildEvent, Word>>{
                          {ChildEvent::kCommandBuilt, 0}, {ChildEvent::kChildEnded, 0}, {ChildEvent::kMemoryRestored, 0}}));

  // An empty command starts an interactive interpreter: kInterpreterRoom tells
  // the kilobytes it gets, less 3.75, and kChildEnded is left out.
  g_events.clear();
  Word released = static_cast<Word>((Arena::Linear(layout_.heap_end) - Arena::Linear(HeapTop())) / 16 - 1);
  RunChild("", false, &RecordEvent);
  EXPECT_EQ(g_events, (std::vector<std::pair<ChildEvent, Word>>{{ChildEvent::kCommandBuilt, 0},
                                                       {ChildEvent::kInterpreterRoom, Word((released - 240) >> 6)},
                                                       {ChildEvent::kMemoryRestored, 0}}));
}

TEST_F(RunChildTest, MemoryFailuresGiveTheirCodes) {
  // kShrinkRefused: DOS will not shrink the block; nothing else happens.
  FillHeapWithHoles();
  SetStackPointer(200);  // the holding block must be given back too
  MemoryPicture before = Picture();
  m_.dos().Fail(Call::kResizeMemory, machine::kNotEnoughMemory);
  EXPECT_EQ(RunChild("C:\\CHILD.SH", false, &RecordEvent), kShrinkRefused);
  EXPECT_EQ(Picture(), before);
  EXPECT_TRUE(spy_.programs.empty());
  EXPECT_TRUE(g_events.empty());

  // kGrowRefused: the child ran, but the block does not grow back; the vectors are ours again.
  m_.dos().Fail(Call::kResizeMemory, machine::kNotEnoughMemory, /*skip=*/1);
  EXPECT_EQ(RunChild("C:\\CHILD.SH", false), kGrowRefused);
  EXPECT_EQ(Record(child_record_), "tail=[]\n");
  EXPECT_EQ(GetVector(0x23), own23_);
  EXPECT_EQ(GetVector(0x24), own24_);
}

TEST_F(RunChildTest, NoRoomForTheFreeListGivesMinusOne) {
  // Fill the heap but for four 8-byte holes and no gap: the 32-byte list
  // is larger than any free block, and the stack has no room below it.
  DWord small_blocks = 8;
  DWord filler = HeapMaxBlock() - 8 * small_blocks - 8 * 4;
  while (filler > 0) {
    Word part = static_cast<Word>(std::min<DWord>(filler, 0xFFF0));
    ASSERT_NE(HeapAlloc(part), FarPtr{});
    filler -= part;
  }
  std::vector<FarPtr> small;
  for (DWord i = 0; i < small_blocks; ++i) small.push_back(HeapAlloc(8));
  for (int i : {0, 2, 4, 6}) HeapRelease(small[i], 8);
  ASSERT_EQ(HeapMaxBlock(), 8u);
  SetStackPointer(500);
  MemoryPicture before = Picture();
  int resizes = m_.dos().Count(Call::kResizeMemory);

  EXPECT_EQ(RunChild("C:\\CHILD.SH", false, &RecordEvent), kNoRoomForFreeList);
  EXPECT_EQ(Picture(), before);
  EXPECT_EQ(m_.dos().Count(Call::kResizeMemory), resizes);
  EXPECT_TRUE(g_events.empty());
}

TEST_F(RunChildTest, TooLittleToReleaseGivesMinusFour) {
  // What is left between the heap top and the block end decides: fewer
  // than 1250 paragraphs (20000 bytes) to release but more than none.
  struct Case {
    DWord left;  // bytes between the heap top and the block end
    ChildStart result;
  };
  const std::vector<Case> cases = {
      {20016, kChildRan}, {20000, kTooLittleReleased}, {19000, kTooLittleReleased}, {32, kTooLittleReleased},
      {16, kChildRan}, {8, kChildRan}, {0, kChildRan},  // a heap top in the last paragraph: nothing to release, the block stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("left " + std::to_string(c.left));
    StartRuntime();
    InitDosUtilities();
    DWord fill = HeapMaxBlock() - c.left;
    while (fill > 0) {
      Word part = static_cast<Word>(std::min<DWord>(fill, 0xFFF0));
      ASSERT_NE(HeapAlloc(part), FarPtr{});
      fill -= part;
    }
    MemoryPicture before = Picture();
    spy_.programs.clear();
    EXPECT_EQ(RunChild("C:\\CHILD.SH", false), c.result);
    EXPECT_EQ(spy_.programs.size(), c.result == kChildRan ? 1u : 0u);
    EXPECT_EQ(Picture(), before);
    Record(child_record_);
  }
}

// --- Several children at once ------------------------------------------------------

class ChildrenTest : public RunChildTest {
 protected:
  ChildrenTest() {
    // Writes its command tail to rec.<first word>, then exits with the second.
    m_.WriteFile('C', "PAR.SH",
                 "#!/bin/sh\nprintf '%s' \"$DOS_CMDLINE\" > '" + m_.temp().Join("rec.") + "'\"$1\"\nexit \"$2\"\n");
    std::filesystem::permissions(m_.DrivePath('C', "PAR.SH"), std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
  }
  Word BlockSize() { return m_.dos().Memory().ReadWord(static_cast<Word>(PrefixSegment() - 1), 3); }
};

// The memory is given back once for all children and taken back once after
// the last: the block stays cut while any runs, and afterwards the heap, its
// free list and the vectors are as before, whichever place held the list.
TEST_F(ChildrenTest, MemoryIsGivenBackOnceForAllChildren) {
  for (bool heap_holding : {false, true}) {
    SCOPED_TRACE(heap_holding ? "free list held in a heap block" : "free list held at the stack bottom");
    MemoryPicture before = FreshHeap(heap_holding);
    const int resizes = m_.dos().Count(Call::kResizeMemory);

    g_events.clear();
    ASSERT_EQ(BeginChildren(&RecordEvent), kChildRan);
    const Word cut = BlockSize();
    EXPECT_LT(cut, before.block_size);
    EXPECT_EQ(m_.dos().Count(Call::kResizeMemory), resizes + 1);
    std::vector<Word> children(3);
    for (int i = 0; i < 3; ++i) {
      const Text255 command = "C:\\PAR.SH " + std::to_string(i) + " " + std::to_string(20 + i);
      ASSERT_EQ(StartChild(command, false, machine::kShareAll, &children[i]), kChildRan);
    }
    ASSERT_EQ(StartChild("C:\\PAR.SH 3 23", true, machine::kShareAll, &children.emplace_back()), kChildRan);
    EXPECT_EQ(EndChildren(), kOutOfTurn) << "children still run";
    std::vector<Word> codes;
    for (int i = 0; i < 4; ++i) {
      Word child = 0, exit_word = 0;
      ASSERT_EQ(WaitChild(&child, &exit_word), kChildRan);
      codes.push_back(exit_word);
      EXPECT_EQ(BlockSize(), cut);
    }
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<Word>{0, 20, 21, 22}));  // the interpreter script ends with 0
    Word child = 0, exit_word = 0;
    EXPECT_EQ(WaitChild(&child, &exit_word), StartError(machine::kNoMoreFiles));
    ASSERT_EQ(EndChildren(), kChildRan);
    EXPECT_EQ(m_.dos().Count(Call::kResizeMemory), resizes + 2);
    EXPECT_EQ(Picture(), before);

    for (int i = 0; i < 3; ++i) {
      const std::string word = std::to_string(i);
      EXPECT_EQ(Record(m_.temp().Join("rec." + word)), word + " " + std::to_string(20 + i));
    }
    EXPECT_EQ(Record(shell_record_), "tail=[/C C:\\PAR.SH 3 23]\narg=[/C]\narg=[C:\\PAR.SH]\narg=[3]\narg=[23]\n");
    ASSERT_EQ(spy_.vectors.size(), 4u);
    for (const auto& during : spy_.vectors) EXPECT_EQ(during, std::make_pair(StartVector23(), StartVector24()));
    using E = ChildEvent;
    const std::pair<E, Word> built{E::kCommandBuilt, 0}, ended{E::kChildEnded, 0};
    EXPECT_EQ(g_events, (std::vector<std::pair<E, Word>>{built, built, built, built, ended, ended, ended, ended,
                                                        {E::kMemoryRestored, 0}}));

    ExpectHeapAsFresh();
  }
}

TEST_F(ChildrenTest, CallsOutOfTurnAndFailuresChangeNothing) {
  FillHeapWithHoles();
  MemoryPicture before = Picture();
  Word child = 0, exit_word = 0;
  EXPECT_EQ(StartChild("C:\\PAR.SH 0 0", false, machine::kShareAll, &child), kOutOfTurn);
  EXPECT_EQ(WaitChild(&child, &exit_word), kOutOfTurn);
  EXPECT_EQ(EndChildren(), kOutOfTurn);
  EXPECT_TRUE(spy_.programs.empty());

  // The shrink refused: nothing is begun.
  m_.dos().Fail(Call::kResizeMemory, machine::kNotEnoughMemory);
  EXPECT_EQ(BeginChildren(), kShrinkRefused);
  EXPECT_EQ(Picture(), before);
  EXPECT_EQ(EndChildren(), kOutOfTurn);

  // A start or a wait that fails leaves nothing running: the memory comes back.
  ASSERT_EQ(BeginChildren(), kChildRan);
  EXPECT_EQ(BeginChildren(), kOutOfTurn);
  EXPECT_EQ(StartChild("C:\\NONE.EXE", false, machine::kShareAll, &child), StartError(machine::kFileNotFound));
  m_.dos().Fail(Call::kSpawn, machine::kNotEnoughMemory);
  EXPECT_EQ(StartChild("C:\\PAR.SH 0 5", false, machine::kShareAll, &child), StartError(machine::kNotEnoughMemory));
  ASSERT_EQ(StartChild("C:\\PAR.SH 0 5", false, machine::kShareAll, &child), kChildRan);
  m_.dos().Fail(Call::kWaitNext, machine::kInvalidFunction);
  EXPECT_EQ(WaitChild(&child, &exit_word), StartError(machine::kInvalidFunction));
  EXPECT_EQ(EndChildren(), kOutOfTurn);
  ASSERT_EQ(WaitChild(&child, &exit_word), kChildRan);
  EXPECT_EQ(exit_word, 5);
  EXPECT_EQ(EndChildren(), kChildRan);
  EXPECT_EQ(Picture(), before);
  Record(m_.temp().Join("rec.0"));

  // The block not growing back: kGrowRefused, and the run is over.
  ASSERT_EQ(BeginChildren(), kChildRan);
  m_.dos().Fail(Call::kResizeMemory, machine::kNotEnoughMemory);
  EXPECT_EQ(EndChildren(), kGrowRefused);
  EXPECT_EQ(EndChildren(), kOutOfTurn);
}

}  // namespace
}  // namespace support
