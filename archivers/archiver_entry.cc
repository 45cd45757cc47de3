#include "archivers/archiver_entry.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "archivers/break_flag.h"
#include "archivers/disk_error.h"
#include "archivers/jobs.h"
#include "machine/boot_config.h"
#include "machine/host_main.h"
#include "machine/host_signals.h"

namespace archivers {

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

/// Ends the process by SIGINT, so that the tool sees the break.
[[noreturn]] void EndByBreak() {
  std::fflush(nullptr);
  machine::EndBySigint();
  std::_Exit(kExitFailed);  // reached only when SIGINT cannot end the process
}

void HostEntry(machine::Dos& dos) { ArchiverMain(dos, g_role, g_name); }

}  // namespace

void ArchiverMain(machine::Dos& dos, Role role, const char* name) {
  WatchForBreak(dos);
  WatchForDiskErrors(dos);
  JobContext ctx{dos, name};
  Request request;
  std::string error;
  if (!ParseRequest(role, OwnTail(dos), &request, &error)) {
    std::fprintf(stderr, "%s: %s\n%s\n", name, error.c_str(), UsageLine(role, name).c_str());
    dos.Terminate(kExitUsage);
  }
  JobEnd end = RunJob(ctx, request);
  std::fflush(stdout);
  if (end.broken) EndByBreak();
  dos.Terminate(static_cast<machine::Byte>(end.status));
  std::_Exit(end.status);  // not reached
}

bool ArchiverByName(std::string_view host_path, ArchiverName* out) {
  static constexpr ArchiverName kNames[] = {
      {Role::kUnpacker, "PKUNPAK.EXE"},
      {Role::kUnpacker, "PKXARC.EXE"},
      {Role::kPacker, "PKPAK.EXE"},
      {Role::kPacker, "PKARC.EXE"},
  };
  std::string_view last = host_path.substr(host_path.rfind('/') + 1);
  std::string upper;
  for (char c : last) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  for (const ArchiverName& name : kNames) {
    std::string_view full = name.dos_name;
    std::string_view stem = full.substr(0, full.size() - 4);  // without ".EXE"
    if (upper == full || upper == stem) {
      *out = name;
      return true;
    }
  }
  return false;
}

int RunArchiverByName(int argc, char** argv) {
  // The machine gives a child its host path as argv[0]; a start by hand may
  // give any, so the name of the file the kernel ran decides.
  std::string path = machine::RunningProgramPath();
  if (path.empty() && argc > 0 && argv[0] != nullptr) path = argv[0];
  ArchiverName name{};
  if (!ArchiverByName(path, &name)) {
    std::fprintf(stderr, "%s: not one of the names PKUNPAK.EXE, PKXARC.EXE, PKPAK.EXE, PKARC.EXE\n",
                 path.c_str());
    return 7;  // refused before anything was touched, as a machine that cannot start
  }
  return RunArchiver(argc, argv, name.role, name.dos_name);
}

int RunArchiver(int argc, char** argv, Role role, const char* name) {
  // The codecs' tables and buffers (up to a few hundred KiB) come from the
  // heap and are reused from member to member, instead of fresh pages
  // mapped, faulted in and unmapped for every member.
  // musl's allocator has no such settings (the program built on it goes
  // without).
#ifdef M_MMAP_THRESHOLD
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // Grown a megabyte at a time: one break call instead of one per table
  // (the pages are backed only as they are touched).
  mallopt(M_TOP_PAD, 1 << 20);
#endif
  g_role = role;
  g_name = name;
  return machine::RunDosProgram(argc, argv, &HostEntry);
}

}  // namespace archivers
