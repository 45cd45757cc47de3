#include "machine/host_vectors.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "tests/testkit/test_machine.h"

namespace machine {
namespace {

// Handlers are plain functions: they leave their traces here.
int g_calls_a = 0;
int g_calls_b = 0;
FarPtr g_saved_for_b;
Dos* g_machine = nullptr;
volatile sig_atomic_t g_breaks = 0;

void HandlerA(Regs& r) {
  ++g_calls_a;
  r.bx = 0xAAAA;
}
void HandlerB(Regs& r) {  // chains to the vector it replaced
  ++g_calls_b;
  g_machine->CallFar(g_saved_for_b, r);
}
void BreakHandler(Regs&) { g_breaks = g_breaks + 1; }

class HostVectorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls_a = g_calls_b = 0;
    g_breaks = 0;
    g_machine = &tm_.dos();
  }
  testkit::TestMachine tm_;
};

TEST_F(HostVectorsTest, DefaultsAtBoot) {
  Dos& dos = tm_.dos();
  for (int n = 0; n < 256; ++n) EXPECT_EQ(dos.GetVector(static_cast<Byte>(n)).segment, 0xF000) << n;
  EXPECT_NE(dos.GetVector(0x1B), dos.GetVector(0x24));
  // The ROM identification area holds no text.
  for (Word off = 0xFFEA; off < 0xFFF0; ++off) EXPECT_EQ(dos.Memory().ReadByte(0xF000, off), 0);

  Regs r;
  r.ax = 0x1234;
  r.bx = 0x5678;
  dos.Interrupt(0x1B, r);  // the BIOS Ctrl-Break default returns
  dos.Interrupt(0x60, r);  // so does every unused vector
  dos.CallFar(FarPtr{0x1234, 0x5678}, r);  // and an address no handler owns
  EXPECT_EQ(r.ax, 0x1234);
  EXPECT_EQ(r.bx, 0x5678);

  dos.Interrupt(0x24, r);  // the critical-error default answers "fail"
  EXPECT_EQ(r.al(), 3);

  r.ax = 0x0F00;  // INT 10h reaches the video services
  dos.Interrupt(0x10, r);
  EXPECT_EQ(r.ah(), 80);
}

TEST_F(HostVectorsTest, RegisterRaiseAndChain) {
  Dos& dos = tm_.dos();
  const FarPtr a = dos.RegisterHandler(HandlerA);
  const FarPtr b = dos.RegisterHandler(HandlerB);
  EXPECT_NE(a, b);
  EXPECT_EQ(dos.RegisterHandler(HandlerA), a);  // one address per handler
  EXPECT_GE(a.offset, 0xE100);  // away from the ROM identification area
  EXPECT_LT(a.offset, 0xFFEA);

  dos.SetVector(0x1B, a);
  g_saved_for_b = dos.GetVector(0x1B);
  dos.SetVector(0x1B, b);
  EXPECT_EQ(dos.GetVector(0x1B), b);
  Regs r;
  dos.Interrupt(0x1B, r);
  EXPECT_EQ(g_calls_b, 1);
  EXPECT_EQ(g_calls_a, 1);
  EXPECT_EQ(r.bx, 0xAAAA);
  EXPECT_EQ(dos.Memory().ReadFar(0, 0x1B * 4), b);  // the table lives in the arena
}

TEST_F(HostVectorsTest, BreakSignalsRaiseInt1B) {
  tm_.host().InstallBreakSignals();
  tm_.dos().SetVector(0x1B, tm_.dos().RegisterHandler(BreakHandler));
  raise(SIGINT);
  raise(SIGTERM);
  raise(SIGHUP);
  EXPECT_EQ(g_breaks, 3);
}

TEST(HostVectorsSignalTest, MachineGoingAwayPutsBackTheHandlers) {
  struct sigaction before {}, after {};
  sigaction(SIGINT, nullptr, &before);
  {
    testkit::TestMachine tm;
    tm.host().InstallBreakSignals();
    struct sigaction during {};
    sigaction(SIGINT, nullptr, &during);
    EXPECT_NE(during.sa_handler, before.sa_handler);
    EXPECT_TRUE(during.sa_flags & SA_RESTART);
  }
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(HostVectorsDeathTest, DefaultCtrlCEndsLikeCtrlC) {
  testkit::TestMachine tm;  // the forked child raises; this process cleans up
  EXPECT_EXIT(
      {
        tm.dos().ConsoleOut("bye");
        Regs r;
        tm.dos().Interrupt(0x23, r);
      },
      ::testing::KilledBySignal(SIGINT), "");
  EXPECT_EQ(tm.ConsoleText(), "bye");  // flushed before the end
}

}  // namespace
}  // namespace machine
