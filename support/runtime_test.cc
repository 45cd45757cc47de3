#include "support/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "tests/testkit/test_machine.h"

namespace support {
namespace {

class RuntimeTest : public ::testing::Test {
 protected:
  RuntimeTest() {
    UseMachine(&m_.dos());
    StartRuntime();
  }

  // Puts tail into the command tail of the prefix segment.
  void SetTail(std::string_view tail) {
    machine::Arena& mem = m_.dos().Memory();
    mem.WriteByte(PrefixSegment(), 0x80, static_cast<Byte>(tail.size()));
    for (std::size_t i = 0; i < tail.size(); ++i)
      mem.WriteByte(PrefixSegment(), static_cast<Word>(0x81 + i), static_cast<Byte>(tail[i]));
    mem.WriteByte(PrefixSegment(), static_cast<Word>(0x81 + tail.size()), '\r');
  }

  testkit::TestMachine m_;
};

TEST_F(RuntimeTest, StartRecordsTheLayoutAndInstallsItsHandlers) {
  machine::ProgramLayout layout = m_.dos().Layout();
  EXPECT_EQ(PrefixSegment(), layout.psp_segment);
  EXPECT_EQ(StackSegment(), layout.stack_segment);
  EXPECT_EQ(StackPointer(), layout.stack_size);
  EXPECT_EQ(machine::Arena::Linear(HeapTop()), machine::Arena::Linear(layout.heap_org));
  EXPECT_EQ(GetVector(0x23), StartVector23());
  EXPECT_EQ(GetVector(0x24), StartVector24());
  EXPECT_NE(StartVector23(), StartVector24());

  // The critical-error handler answers "fail" without a prompt.
  Regs regs;
  regs.di = 0x0C;
  m_.dos().Interrupt(0x24, regs);
  EXPECT_EQ(regs.al(), 3);
  EXPECT_EQ(m_.ConsoleText(), "");
}

TEST_F(RuntimeTest, StartClearsThePendingErrorAndLastDosError) {
  SetIoError(5);
  LastDosError = 2;
  StartRuntime();
  EXPECT_FALSE(IoErrorPending());
  EXPECT_EQ(LastDosError, machine::kOk);
}

TEST_F(RuntimeTest, PendingErrorKeepsTheFirstCodeUntilRead) {
  SetIoError(0);
  EXPECT_FALSE(IoErrorPending());
  SetIoError(3);
  SetIoError(5);
  EXPECT_TRUE(IoErrorPending());
  EXPECT_EQ(PendingIoError(), 3);
  EXPECT_EQ(PendingIoError(), 0);
}

// Exit procedures that record their order and what they found.
std::vector<std::string> g_trace;
ExitProcedure g_saved_first = nullptr;
ExitProcedure g_saved_second = nullptr;

void FirstExit() {
  g_trace.push_back("first pending=" + std::to_string(PendingIoError()));
  ExitChain = g_saved_first;
}
void SecondExit() {
  g_trace.push_back("second pending=" + std::to_string(PendingIoError()));
  SetIoError(7);  // must not reach the next procedure
  ExitChain = g_saved_second;
}

TEST_F(RuntimeTest, HaltRunsTheExitChainNewestFirstAndEndsWithTheCode) {
  g_trace.clear();
  g_saved_first = ExitChain;
  ExitChain = &FirstExit;
  g_saved_second = ExitChain;
  ExitChain = &SecondExit;
  SetIoError(5);
  try {
    HaltProgram(42);
    FAIL() << "HaltProgram returned";
  } catch (const machine::ProgramExit& e) {
    EXPECT_EQ(e.code, 42);
  }
  EXPECT_EQ(g_trace, (std::vector<std::string>{"second pending=0", "first pending=0"}));
  EXPECT_EQ(ExitChain, nullptr);
}

void RecodingExit() {
  g_trace.push_back("recoding from " + std::to_string(ExitCode));
  ExitCode = 255;
  ExitChain = g_saved_first;
}

TEST_F(RuntimeTest, AnExitProcedureMayChangeTheExitCode) {
  g_trace.clear();
  g_saved_first = ExitChain;
  ExitChain = &RecodingExit;
  try {
    HaltProgram(1);
    FAIL() << "HaltProgram returned";
  } catch (const machine::ProgramExit& e) {
    EXPECT_EQ(e.code, 255);
  }
  EXPECT_EQ(g_trace, std::vector<std::string>{"recoding from 1"});
}

TEST_F(RuntimeTest, CtrlCHandlerHaltsWith255ThroughTheExitChain) {
  g_trace.clear();
  g_saved_first = ExitChain;
  ExitChain = &FirstExit;
  Regs regs;
  try {
    m_.dos().Interrupt(0x23, regs);
    FAIL() << "INT 23h returned";
  } catch (const machine::ProgramExit& e) {
    EXPECT_EQ(e.code, 255);
  }
  EXPECT_EQ(g_trace, (std::vector<std::string>{"first pending=0"}));
}

TEST_F(RuntimeTest, ArgumentsAreSplitAtCharactersUpToBlank) {
  struct Case {
    std::string tail;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"   ", {}},
      {"A*", {"A*"}},
      {" A*  B.C\tD ", {"A*", "B.C", "D"}},
      {"\t\tx\x01y\x1Fz", {"x", "y", "z"}},
      {"one  two   three", {"one", "two", "three"}},
  };
  for (const Case& c : cases) {
    SetTail(c.tail);
    SCOPED_TRACE(c.tail);
    ASSERT_EQ(ArgCount(), c.words.size());
    EXPECT_EQ(ArgText(0), "");
    for (std::size_t i = 0; i < c.words.size(); ++i)
      EXPECT_EQ(ArgText(static_cast<Word>(i + 1)), c.words[i]);
    EXPECT_EQ(ArgText(static_cast<Word>(c.words.size() + 1)), "");
  }
}

TEST(RuntimeBootTest, ArgumentsComeFromTheBootedCommandTail) {
  testkit::TestMachine m({.args = {"B:\\ARCS\\A*", "member"}});
  UseMachine(&m.dos());
  StartRuntime();
  EXPECT_EQ(ArgCount(), 2);
  EXPECT_EQ(ArgText(1), "B:\\ARCS\\A*");
  EXPECT_EQ(ArgText(2), "member");
}

// A machine that records what EXEC is given.
class ExecRecorder : public machine::DosWrapper {
 public:
  using DosWrapper::DosWrapper;
  machine::DosError Exec(std::string_view program, std::string_view tail) override {
    program_ = program;
    tail_ = tail;
    return result_;
  }
  std::string program_, tail_;
  machine::DosError result_ = machine::kOk;
};

TEST_F(RuntimeTest, StartProgramCutsProgramAndTailAndSetsLastDosError) {
  ExecRecorder exec(m_.dos());
  UseMachine(&exec);
  std::string program(70, 'P'), tail(130, 't');
  LastDosError = 9;
  StartProgram(program, tail);
  EXPECT_EQ(exec.program_, std::string(63, 'P'));
  EXPECT_EQ(exec.tail_, std::string(126, 't'));
  EXPECT_EQ(LastDosError, machine::kOk);
  exec.result_ = machine::kFileNotFound;
  StartProgram("C:\\NONE.EXE", "");
  EXPECT_EQ(LastDosError, machine::kFileNotFound);
  UseMachine(&m_.dos());
}

TEST_F(RuntimeTest, DosCallGoesThroughTheMachine) {
  Regs regs;
  regs.set_ah(0x30);
  DosCall(regs);
  EXPECT_EQ(regs.al(), 5);
  EXPECT_EQ(regs.ah(), 0);
}

}  // namespace
}  // namespace support
