#include "archivers/disk_error.h"

#include <atomic>

namespace archivers {

namespace {

/// The low byte of DI at the last INT 24h; -1 before the first.
std::atomic<int> g_last_code{-1};

void OnCriticalError(machine::Regs& regs) {
  g_last_code.store(regs.di & 0xFF);
  regs.set_al(3);  // fail the call
}

}  // namespace

void WatchForDiskErrors(machine::Dos& dos) { dos.SetVector(0x24, dos.RegisterHandler(&OnCriticalError)); }

std::string LastDiskErrorText() {
  switch (g_last_code.load()) {
    case machine::kWriteProtect:
      return "disk error: write-protected";
    case machine::kDriveNotReady:
      return "disk error: drive not ready";
    case machine::kGeneralFailure:
      return "disk error: I/O error";
    default:
      return "disk error";
  }
}

}  // namespace archivers
