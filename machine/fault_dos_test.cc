/*
 * Drives FaultDos through the fixture's test machine and checks what a caller sees of a fault:
 * which calls fail, what lands in the out-parameters and what the target kept. A rule is set on
 * dos(), the service is called and the result compared; RecordCritical hands the INT 24h code back
 * through a global. Rules need no clearing between tests, since each test gets a fresh fixture.
 */
#include "machine/fault_dos.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/testkit/test_machine.h"

namespace machine {
namespace {

Word g_critical_di = 0xFFFF;
// Keeps DI for the test and answers 3 (Fail) in AL, an answer FaultDos does not read.
void RecordCritical(Regs& r) {
  g_critical_di = r.di;
  r.set_al(3);
}

class FaultDosTest : public ::testing::Test {
 protected:
  FaultDos& dos() { return tm_.dos(); }
  Word OpenFile(std::string_view path) {
    Word handle = 0;
    Word err = dos().Open(path, kOpenRead, &handle);
    // Closed again only after a success, which is why four opens in the test below make two
    // closes.
    if (err == kOk) dos().Close(handle);
    return err;
  }
  testkit::TestMachine tm_;
};

TEST_F(FaultDosTest, FailsChosenCallsAfterSkip) {
  tm_.WriteFile('C', "A.TXT", "x");
  dos().Fail(Call::kOpen, kAccessDenied, /*skip=*/1, /*times=*/2);
  EXPECT_EQ(OpenFile("A.TXT"), kOk);
  EXPECT_EQ(OpenFile("A.TXT"), kAccessDenied);
  EXPECT_EQ(OpenFile("A.TXT"), kAccessDenied);
  EXPECT_EQ(OpenFile("A.TXT"), kOk);
  EXPECT_EQ(dos().Count(Call::kOpen), 4);
  EXPECT_EQ(dos().Count(Call::kClose), 2);

  dos().Fail(Call::kDelete, kPathNotFound, 0, FaultDos::kAlways);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dos().Delete("A.TXT"), kPathNotFound);
  dos().Clear();
  EXPECT_EQ(dos().Delete("A.TXT"), kOk);
}

// The grow back after a child fails while the shrink before it worked: the
// block really was cut, and stays cut.
TEST_F(FaultDosTest, ResizeFailsOnTheChosenCall) {
  const Word psp = dos().Layout().psp_segment;
  // The memory control block sits one paragraph below the segment it describes and holds the size
  // at offset 3.
  const Word old_size = dos().Memory().ReadWord(static_cast<Word>(psp - 1), 3);
  dos().Fail(Call::kResizeMemory, kNotEnoughMemory, /*skip=*/1);
  Word size = static_cast<Word>(old_size - 2000);
  EXPECT_EQ(dos().ResizeMemory(psp, &size), kOk);
  size = old_size;
  EXPECT_EQ(dos().ResizeMemory(psp, &size), kNotEnoughMemory);
  EXPECT_EQ(dos().Memory().ReadWord(static_cast<Word>(psp - 1), 3), old_size - 2000);
}

TEST_F(FaultDosTest, CriticalErrorRaisesInt24) {
  dos().SetVector(0x24, dos().RegisterHandler(RecordCritical));
  dos().FailCritical(Call::kCreate, kWriteProtect);
  Word handle = 0;
  g_critical_di = 0xFFFF;
  EXPECT_EQ(dos().Create("NEW.TXT", 0, &handle), kFailOnInt24);
  EXPECT_EQ(g_critical_di & 0xFF, kWriteProtect);
  dos().FailCritical(Call::kWrite, kGeneralFailure);
  // Starts at a value other than 0 to show that the failed write sets done itself.
  Word done = 7;
  EXPECT_EQ(dos().Write(1, "x", 1, &done), kFailOnInt24);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(g_critical_di & 0xFF, kGeneralFailure);
}

TEST_F(FaultDosTest, DiskRoomShortensWrites) {
  Word handle = 0;
  ASSERT_EQ(dos().Create("OUT.TXT", 0, &handle), kOk);
  dos().SetDiskRoom(5);
  Word done = 0;
  EXPECT_EQ(dos().Write(handle, "abc", 3, &done), kOk);
  EXPECT_EQ(done, 3);
  EXPECT_EQ(dos().Write(handle, "defg", 4, &done), kOk);
  EXPECT_EQ(done, 2);  // a full disk: success with fewer bytes
  EXPECT_EQ(dos().Write(handle, "h", 1, &done), kOk);
  EXPECT_EQ(done, 0);
  dos().ClearDiskRoom();
  EXPECT_EQ(dos().Write(handle, "!", 1, &done), kOk);
  EXPECT_EQ(done, 1);
  dos().Close(handle);
  // The bytes cut off by the full disk left no gap: the file position moved by 5, so the last
  // write follows the e.
  EXPECT_EQ(tm_.ReadFile('C', "OUT.TXT"), "abcde!");
}

TEST_F(FaultDosTest, TerminateThrowsAfterFlushingTheConsole) {
  dos().ConsoleOut("last words");
  try {
    dos().Terminate(7);
    FAIL() << "Terminate returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 7);
  }
  EXPECT_EQ(testkit::ReadHostFile(tm_.config().console_path), "last words");
}

}  // namespace
}  // namespace machine
