#include "support/vector_registry.h"

#include <gtest/gtest.h>

#include "machine/dos.h"
#include "support/runtime.h"
#include "tests/testkit/test_machine.h"

namespace support {
namespace {

// A far address read out of a packed slot by value, as a handler reads it.
FarPtr Value(FarPtr p) { return p; }

void HandlerA(Regs&) {}
void HandlerB(Regs&) {}

class VectorRegistryTest : public ::testing::Test {
 protected:
  VectorRegistryTest() {
    UseMachine(&m_.dos());
    StartRuntime();
    InitVectorRegistry();
    a_ = m_.dos().RegisterHandler(&HandlerA);
    b_ = m_.dos().RegisterHandler(&HandlerB);
  }

  testkit::TestMachine m_;
  FarPtr a_, b_;
};

TEST_F(VectorRegistryTest, SlotOutOfRangeChangesNothing) {
  const FarPtr before = GetVector(0x1B);
  EXPECT_FALSE(HookVector(0x1B, 0, a_));
  EXPECT_FALSE(HookVector(0x1B, 21, a_));
  EXPECT_EQ(GetVector(0x1B), before);
  for (const VectorSlot& s : VectorSlots) EXPECT_EQ(s.Installed, 0);
  UnhookVector(0);
  UnhookVector(21);
  EXPECT_EQ(GetVector(0x1B), before);
}

TEST_F(VectorRegistryTest, HookUnhookAndHookAgain) {
  const FarPtr old = GetVector(0x1B);
  ASSERT_TRUE(HookVector(0x1B, 15, a_));
  EXPECT_EQ(GetVector(0x1B), a_);
  const VectorSlot& slot = VectorSlots[15 - 1];
  EXPECT_EQ(slot.IntNumber, 0x1B);
  EXPECT_EQ(Value(slot.SavedVector), old);
  EXPECT_EQ(Value(slot.HandlerVector), a_);
  EXPECT_EQ(slot.Installed, 1);

  // An occupied slot refuses a second hook and keeps its state.
  EXPECT_FALSE(HookVector(0x23, 15, b_));
  EXPECT_EQ(GetVector(0x1B), a_);
  EXPECT_EQ(slot.IntNumber, 0x1B);
  EXPECT_EQ(Value(slot.SavedVector), old);

  UnhookVector(15);
  EXPECT_EQ(GetVector(0x1B), old);
  EXPECT_EQ(slot.Installed, 0);
  EXPECT_EQ(Value(slot.SavedVector), FarPtr{});
  EXPECT_EQ(slot.IntNumber, 0x1B);
  EXPECT_EQ(Value(slot.HandlerVector), a_);

  ASSERT_TRUE(HookVector(0x1B, 15, b_));
  UnhookVector(15);
  SetVector(0x1B, a_);
  UnhookVector(15);  // a free slot: the vector in force stays
  EXPECT_EQ(GetVector(0x1B), a_);
}

TEST_F(VectorRegistryTest, UnhookAllGoesFromSlot20Down) {
  const FarPtr original = GetVector(0x23);
  ASSERT_TRUE(HookVector(0x23, 3, a_));
  ASSERT_TRUE(HookVector(0x23, 7, b_));
  EXPECT_EQ(Value(VectorSlots[7 - 1].SavedVector), a_);
  UnhookAllVectors();
  EXPECT_EQ(GetVector(0x23), original);
  for (const VectorSlot& s : VectorSlots) EXPECT_EQ(s.Installed, 0);

  // Unhooking slot 7 alone puts back a: the order above matters.
  ASSERT_TRUE(HookVector(0x23, 3, a_));
  ASSERT_TRUE(HookVector(0x23, 7, b_));
  UnhookVector(7);
  EXPECT_EQ(GetVector(0x23), a_);
}

TEST_F(VectorRegistryTest, HaltPutsTheVectorsBackAndKeepsTheChain) {
  static bool earlier_ran;
  earlier_ran = false;
  // An exit procedure joined before the registry runs after it.
  ExitChain = [] { earlier_ran = true; };
  InitVectorRegistry();

  const FarPtr old1b = GetVector(0x1B);
  const FarPtr old23 = GetVector(0x23);
  ASSERT_TRUE(HookVector(0x1B, 15, a_));
  ASSERT_TRUE(HookVector(0x23, 16, b_));
  try {
    HaltProgram(0);
    FAIL() << "HaltProgram returned";
  } catch (const machine::ProgramExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_EQ(GetVector(0x1B), old1b);
  EXPECT_EQ(GetVector(0x23), old23);
  EXPECT_TRUE(earlier_ran);
  EXPECT_EQ(ExitChain, nullptr);
}

TEST_F(VectorRegistryTest, InitClearsEverySlotWithoutTouchingVectors) {
  ASSERT_TRUE(HookVector(0x1B, 1, a_));
  InitVectorRegistry();
  EXPECT_EQ(GetVector(0x1B), a_);
  for (const VectorSlot& s : VectorSlots) {
    EXPECT_EQ(s.Installed, 0);
    EXPECT_EQ(s.IntNumber, 0);
    EXPECT_EQ(Value(s.SavedVector), FarPtr{});
    EXPECT_EQ(Value(s.HandlerVector), FarPtr{});
  }
}

}  // namespace
}  // namespace support
