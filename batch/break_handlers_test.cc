#include "batch/break_handlers.h"

#include <gtest/gtest.h>

#include <vector>

#include "batch/batch_run_testing.h"
#include "support/runtime.h"
#include "support/vector_registry.h"

namespace batch {
namespace {

using machine::FarPtr;
using machine::Regs;

// Stand-ins for the handlers in force before the program hooks its own:
// they record which of them ran, the registers they got, and change one.
// A far address read out of a packed slot by value, as a handler reads it.
FarPtr Value(FarPtr p) { return p; }

struct Seen {
  int who;
  Regs regs;
};
std::vector<Seen> g_seen;
void FirstOld(Regs& r) {
  g_seen.push_back({1, r});
  r.bx = 0xBEEF;
}
void SecondOld(Regs& r) {
  g_seen.push_back({2, r});
  r.bx = 0xCAFE;
}

TEST(BreakHandlersTest, EachSetsTheFlagAndChainsToItsSlotsSavedVector) {
  for (machine::Byte number : {0x1B, 0x23}) {
    SCOPED_TRACE(number);
    BatchRun run(Tool::kTamvin);
    machine::Dos& dos = run.m().dos();
    const FarPtr first = dos.RegisterHandler(&FirstOld);
    const FarPtr second = dos.RegisterHandler(&SecondOld);
    support::SetVector(number, first);
    HookBreakHandlers();
    const machine::Byte slot = number == 0x1B ? 15 : 16;
    EXPECT_EQ(Value(support::VectorSlots[slot - 1].SavedVector), first);
    EXPECT_EQ(support::GetVector(number), Value(support::VectorSlots[slot - 1].HandlerVector));
    g_seen.clear();

    Regs regs;
    regs.ax = 0x1111;
    regs.cx = 0x2222;
    regs.ds = 0x3333;
    regs.bp = 0x4444;
    dos.Interrupt(number, regs);
    EXPECT_EQ(StopRequested, 1);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].who, 1);
    EXPECT_EQ(g_seen[0].regs.ax, 0x1111);  // the old handler sees the interrupted registers
    EXPECT_EQ(g_seen[0].regs.cx, 0x2222);
    EXPECT_EQ(g_seen[0].regs.ds, 0x3333);
    EXPECT_EQ(g_seen[0].regs.bp, 0x4444);
    EXPECT_EQ(regs.bx, 0xBEEF);  // and its results reach the interrupted code

    // The slot is read when the handler chains, not when it was hooked.
    support::VectorSlots[slot - 1].SavedVector = second;
    dos.Interrupt(number, regs);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].who, 2);
    support::VectorSlots[slot - 1].SavedVector = first;
  }
}

TEST(BreakHandlersTest, CtrlCEndsThroughTheStartHandlerAndTheVectorsComeBack) {
  const FarPtr bios1b = testkit::TestMachine().dos().GetVector(0x1B);  // before any module starts
  BatchRun run(Tool::kBrisel);
  const FarPtr before23 = support::GetVector(0x23);
  HookBreakHandlers();
  ASSERT_NE(support::GetVector(0x23), before23);
  Regs regs;
  EXPECT_EQ(BatchRun::HaltCode([&] { run.m().dos().Interrupt(0x23, regs); }), 255);
  EXPECT_EQ(StopRequested, 1);
  // The registry gave INT 1Bh back to the console layer, and that to the BIOS.
  EXPECT_EQ(support::GetVector(0x1B), bios1b);
  EXPECT_EQ(support::GetVector(0x23), before23);
}

TEST(BreakHandlersTest, CtrlBreakReachesTheConsoleLayerWhichShowsItAtTheNextMessage) {
  BatchRun run(Tool::kTamvin);
  HookBreakHandlers();
  Regs regs;
  run.m().dos().Interrupt(0x1B, regs);
  EXPECT_EQ(StopRequested, 1);
  EXPECT_EQ(BatchRun::HaltCode([] { ShowMessage("next"); }), 255);
  EXPECT_EQ(run.m().ConsoleText(), "\r\n^C\r\n");
}

}  // namespace
}  // namespace batch
