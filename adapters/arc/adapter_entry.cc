#include "adapters/arc/adapter_entry.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "adapters/arc/jobs.h"
#include "machine/host_main.h"

namespace adapters {

namespace {

Role g_role = Role::kUnpacker;
const char* g_name = "";

/// The command tail in the program segment prefix (length byte at 80h).
std::string OwnTail(machine::Dos& dos) {
  const machine::Arena& mem = dos.Memory();
  machine::Word psp = dos.Layout().psp_segment;
  machine::Word length = mem.ReadByte(psp, 0x80);
  if (length > 126) length = 126;
  std::string tail;
  for (machine::Word i = 0; i < length; ++i) {
    tail += static_cast<char>(mem.ReadByte(psp, static_cast<machine::Word>(0x81 + i)));
  }
  return tail;
}

/// Ends the process by sig, as arc ended, so that the tool sees a break.
[[noreturn]] void EndBySignal(int sig) {
  std::fflush(nullptr);
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  std::exit(kExitFailed);  // reached only when sig cannot end the process
}

void AdapterMain(machine::Dos& dos) {
  JobContext ctx{dos, g_name};
  Request request;
  std::string error;
  if (!ParseRequest(g_role, OwnTail(dos), &request, &error)) {
    std::fprintf(stderr, "%s: %s\n%s\n", g_name, error.c_str(), UsageLine(g_role, g_name).c_str());
    dos.Terminate(kExitFailed);
  }
  JobEnd end = RunJob(ctx, request);
  if (end.signal != 0) EndBySignal(end.signal);
  std::fflush(stdout);
  dos.Terminate(static_cast<machine::Byte>(end.status));
}

}  // namespace

int RunAdapter(int argc, char** argv, Role role, const char* name) {
  g_role = role;
  g_name = name;
  return machine::RunDosProgram(argc, argv, &AdapterMain);
}

}  // namespace adapters
