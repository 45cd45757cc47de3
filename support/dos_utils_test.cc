/*
 * Runs the DOS helpers against a simulated machine and compares their answers with known values or
 * with the machine's own memory. Where a machine is needed, UseMachine comes before StartRuntime,
 * and the fixture then calls InitDosUtilities. The environment tests plant a block of their own in
 * memory and redirect the program to it. Far pointers are written offset first, then segment.
 */
#include "support/dos_utils.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/arena.h"
#include "support/runtime.h"
#include "tests/testkit/test_machine.h"

namespace support {
namespace {

using namespace std::string_literals;

class DosUtilsTest : public ::testing::Test {
 protected:
  DosUtilsTest() {
    UseMachine(&m_.dos());
    StartRuntime();
    InitDosUtilities();
  }

  // Makes bytes the program's environment block, at 9000:0 in free memory.
  void SetEnvironment(const std::string& bytes) {
    machine::Arena& arena = m_.dos().Memory();
    // The loop runs by size, so embedded zeros and the program name behind the list are written
    // too.
    for (std::size_t i = 0; i < bytes.size(); ++i) arena.WriteByte(0x9000, static_cast<Word>(i), bytes[i]);
    arena.WriteWord(PrefixSegment(), 0x2C, 0x9000);
  }

  testkit::TestMachine m_;
};

TEST(DosVersionTest, MajorInTheHighByte) {
  struct Case {
    Byte major, minor;
    Word expected;
  };
  // Major times 256 plus minor: 3.30 gives 768 + 30 = 798.
  for (Case c : {Case{3, 30, 798}, Case{2, 11, 523}, Case{3, 0, 768}}) {
    testkit::TestMachineOptions options;
    options.version_major = c.major;
    options.version_minor = c.minor;
    testkit::TestMachine m(options);
    UseMachine(&m.dos());
    StartRuntime();
    EXPECT_EQ(DosMajorMinor(), c.expected);
  }
}

TEST_F(DosUtilsTest, EnvValueWalksTheBlockEntryByEntry) {
  // The first zero ends the list, two bytes hold a count word of 1, and the program's path
  // follows.
  const std::string tail = "\0\1\0C:\\TOOLS\\PROG.EXE\0"s;
  struct Case {
    std::string block, name, expected;
  };
  // A name matches in either case, with or without its equals sign, but must fill the whole name
  // part: XCOMSPEC is passed over, and B, the first of two matches, wins. A name made only of
  // equals signs asks for the program path behind the list.
  const Case cases[] = {
      {"COMSPEC=C:\\COMMAND.COM\0"s + tail, "comspec", "C:\\COMMAND.COM"},
      {"COMSPEC=C:\\COMMAND.COM\0"s + tail, "COMSPEC", "C:\\COMMAND.COM"},
      {"COMSPEC=C:\\COMMAND.COM\0"s + tail, "COMSPEC=", "C:\\COMMAND.COM"},
      {"COMSPEC=C:\\COMMAND.COM\0"s + tail, "", ""},
      {"COMSPEC=C:\\COMMAND.COM\0"s + tail, "PATH", ""},
      {"XCOMSPEC=A\0COMSPEC=B\0COMSPEC=C\0"s + tail, "COMSPEC", "B"},
      {"COMSPEC\0COMSPEC=\0"s + tail, "COMSPEC", ""},
      {"COM\0PATH=X\0"s + tail, "COMSPEC", ""},
      {"A=1\0"s + tail, "=", "C:\\TOOLS\\PROG.EXE"},
      {"A=1\0"s + tail, "==", "C:\\TOOLS\\PROG.EXE"},
      {tail, "=", "C:\\TOOLS\\PROG.EXE"},  // an empty list
      {tail, "A", ""},
  };
  for (const Case& c : cases) {
    SetEnvironment(c.block);
    EXPECT_EQ(EnvValue(c.name).str(), c.expected) << c.name << " in " << c.block;
  }
}

TEST_F(DosUtilsTest, EnvValueCutsLongEntriesAndStaysInsideTheBlock) {
  SetEnvironment("LONG=" + std::string(300, 'x') + "\0NEXT=1\0"s + "\0\1\0P\0"s);
  // The entry is cut to 255 characters, of which LONG= takes 5. The walk still steps over the
  // whole entry, since NEXT is found.
  EXPECT_EQ(EnvValue("LONG").str(), std::string(250, 'x'));
  EXPECT_EQ(EnvValue("NEXT").str(), "1");

  // A block without its closing zero within 32 KiB ends the walk there.
  SetEnvironment(std::string(40000, 'A') + "\0\0\0\0P\0"s);
  EXPECT_EQ(EnvValue("=").str(), "");
  EXPECT_EQ(EnvValue("AAAA").str(), "");
}

TEST(EnvValueMachineTest, ReadsTheMachinesBlock) {
  testkit::TestMachineOptions options;
  options.env = {"Tool_Dir=C:\\T"};
  options.comspec = "C:\\ARCSH";
  testkit::TestMachine m(options);
  UseMachine(&m.dos());
  StartRuntime();
  EXPECT_EQ(EnvValue("comspec").str(), "C:\\ARCSH");
  EXPECT_EQ(EnvValue("TOOL_DIR").str(), "C:\\T");
  EXPECT_EQ(EnvValue("=").str(), "C:\\PROG.EXE");
}

TEST_F(DosUtilsTest, DrivesAndDisks) {
  EXPECT_EQ(CurrentDriveLetter(), 'C');
  const Byte drives = LogicalDriveCount();
  EXPECT_GE(drives, 4);
  EXPECT_EQ(SelectDriveLetter('d'), drives);
  EXPECT_EQ(CurrentDriveLetter(), 'D');
  // '{' follows 'z' in ASCII, so this is the first character past the letters.
  EXPECT_EQ(SelectDriveLetter('{'), 0);
  EXPECT_EQ(CurrentDriveLetter(), 'D');

  DiskSpaceInfo info;
  EXPECT_TRUE(DiskSpace(3, info));
  EXPECT_GT(info.bytes_per_sector, 0);
  EXPECT_GT(info.sectors_per_cluster, 0);
  EXPECT_GE(info.total_clusters, info.free_clusters);
  EXPECT_FALSE(DiskSpace(5, info));  // E: is not mapped

  EXPECT_FALSE(ReadSectors(2, 0, 1, FarPtr{0, 0x9000}));
  EXPECT_NE(LastDosError, machine::kOk);
  // Cleared so that the error checked below comes from the write, not from the read before it.
  LastDosError = 0;
  EXPECT_FALSE(WriteSectors(2, 0, 1, FarPtr{0, 0x9000}));
  EXPECT_NE(LastDosError, machine::kOk);
}

TEST_F(DosUtilsTest, BlockEndAndFreeListBase) {
  const machine::ProgramLayout layout = m_.dos().Layout();
  EXPECT_EQ(LinearDistance(FarPtr{0, BlockEndAtStart}, layout.heap_end), 0);
  EXPECT_EQ(FreeListBase(), BlockEndAtStart);  // the free list is still empty

  // Two blocks given back, the lower one apart from the heap top, make a
  // free-list entry that lies below the block end.
  const FarPtr a = HeapAlloc(64);
  const FarPtr b = HeapAlloc(64);
  // Keeps b off the heap top; otherwise the two releases would end in a lower top and an empty
  // list.
  HeapAlloc(64);
  HeapRelease(a, 64);
  HeapRelease(b, 64);
  const FarPtr list = FreeListPointer();
  ASSERT_NE(list.offset, 0);
  // The joined blocks make one 8-byte entry at offset 0xFFF8. 0xFFF8 / 16 is 0xFFF, and the
  // segment lies 0x1000 paragraphs below the heap end, so the base is one paragraph below that
  // end.
  EXPECT_EQ(FreeListBase(), static_cast<Word>(list.segment + list.offset / 16));
  EXPECT_LT(FreeListBase(), BlockEndAtStart);
}

TEST(LinearDistanceTest, SignedByteDistance) {
  EXPECT_EQ(LinearDistance(FarPtr{0, 0x1000}, FarPtr{0x10, 0x0FFF}), 0);
  EXPECT_EQ(LinearDistance(FarPtr{5, 0x1000}, FarPtr{0, 0x1000}), 5);
  EXPECT_EQ(LinearDistance(FarPtr{0, 0x1000}, FarPtr{0, 0x9000}), -0x80000);
  // 0xFFFF0 + 0xFFFF = 0x10FFEF: the address does not wrap at 1 MiB.
  EXPECT_EQ(LinearDistance(FarPtr{0xFFFF, 0xFFFF}, FarPtr{0, 0}), 0x10FFEF);
}

TEST_F(DosUtilsTest, ResizeProgramBlockReportsTheLargestSize) {
  // The memory control block sits one paragraph below the prefix, with the block's size in
  // paragraphs at offset 3.
  const Word mcb = static_cast<Word>(PrefixSegment() - 1);
  const Word size = m_.dos().Memory().ReadWord(mcb, 3);
  Word smaller = static_cast<Word>(size - 0x100);
  EXPECT_TRUE(ResizeProgramBlock(smaller));
  EXPECT_EQ(m_.dos().Memory().ReadWord(mcb, 3), size - 0x100);

  Word huge = 0xFFFF;
  EXPECT_FALSE(ResizeProgramBlock(huge));
  // The refused request comes back as the largest possible size, which includes the 0x100
  // paragraphs just given up.
  EXPECT_GE(huge, size);
  EXPECT_LT(huge, 0xFFFF);

  Word back = size;
  EXPECT_TRUE(ResizeProgramBlock(back));
  EXPECT_EQ(m_.dos().Memory().ReadWord(mcb, 3), size);
}

}  // namespace
}  // namespace support
