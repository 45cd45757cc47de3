#include "machine/host_signals.h"

#include <errno.h>
#include <signal.h>

#include <atomic>

#include "machine/host_dos.h"

namespace machine {

namespace {

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The machine the signal handler raises INT 1Bh on.
std::atomic<Dos*> g_break_machine{nullptr};
struct sigaction g_previous[3];

// The pids of running spawned children: 0 free, -1 claimed for a start.
constexpr int kBreakSlots = 256;
std::atomic<pid_t> g_spawned[kBreakSlots];
std::atomic<unsigned> g_breaks_passed_on{0};
std::atomic<int> g_last_break_signal{0};

// Raises the interrupt, whose handlers only set flags, and passes the break
// on to every spawned child: a terminal's Ctrl-C reaches them through the
// process group anyway, a SIGTERM or SIGHUP sent to this program alone
// would not.
void OnBreakSignal(int sig) {
  const int saved_errno = errno;
  if (Dos* machine = g_break_machine.load()) {
    Regs regs;
    machine->Interrupt(0x1B, regs);
  }
  // Counted before the slots are read: a slot filled after this reading
  // sees the new count (both sequentially consistent).
  g_last_break_signal.store(sig);
  g_breaks_passed_on.fetch_add(1);
  for (std::atomic<pid_t>& slot : g_spawned) {
    const pid_t pid = slot.load();
    if (pid > 0) kill(pid, sig);
  }
  errno = saved_errno;
}

sigset_t BreakSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kBreakSignals) sigaddset(&set, sig);
  return set;
}

}  // namespace

int ClaimBreakSlot() {
  for (int i = 0; i < kBreakSlots; ++i) {
    pid_t expected = 0;
    if (g_spawned[i].compare_exchange_strong(expected, -1)) return i;
  }
  return -1;
}

void SetBreakSlot(int slot, pid_t pid) { g_spawned[slot].store(pid); }

void FreeBreakSlot(int slot) { g_spawned[slot].store(0); }

unsigned BreaksPassedOn() { return g_breaks_passed_on.load(); }

int LastBreakSignal() { return g_last_break_signal.load(); }

void HoldBreakSignals() {
  const sigset_t set = BreakSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool BreakSignalWaiting() {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return false;
  for (int sig : kBreakSignals) {
    if (sigismember(&pending, sig) == 1) return true;
  }
  return false;
}

void LetBreakSignalsIn() {
  const sigset_t set = BreakSignalSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void HostDos::InstallBreakSignals() {
  const bool first = g_break_machine.exchange(this) == nullptr;
  struct sigaction action {};
  action.sa_handler = OnBreakSignal;
  action.sa_flags = SA_RESTART;
  action.sa_mask = BreakSignalSet();
  for (int i = 0; i < 3; ++i) {
    sigaction(kBreakSignals[i], &action, first ? &g_previous[i] : nullptr);
  }
}

void ReleaseBreakSignals(const Dos* machine) {
  Dos* expected = const_cast<Dos*>(machine);
  if (!g_break_machine.compare_exchange_strong(expected, nullptr)) return;
  for (int i = 0; i < 3; ++i) sigaction(kBreakSignals[i], &g_previous[i], nullptr);
}

void EndBySigint() {
  signal(SIGINT, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGINT);
}

}  // namespace machine
