#include "batch/archivers.h"

#include "batch/host_hints.h"
#include "batch/run_end.h"
#include "batch/shell.h"
#include "batch/tool_profile.h"
#include "support/program_search.h"
#include "support/runtime.h"

namespace batch {

Text255 PackerPath;
Text255 UnpackerPath;

namespace {

[[noreturn]] void ReportMissing() {
  HintAtUnreachableArchivers();
  ShowMessage(CurrentTool().missing_archivers);
  ShowMessage("Check path and attribute of executable...");
  support::HaltProgram(kExitError);
}

bool LocateOne(const char* preferred, const char* fallback, Text255* path) {
  return support::LocateOnPath(preferred, path) || support::LocateOnPath(fallback, path);
}

}  // namespace

void LocateArchivers() {
  const ToolProfile& tool = CurrentTool();
  if (tool.needs_unpacker && tool.needs_packer) {
    // Both searches of a pair are always made, and a pair is taken only whole.
    bool a = support::LocateOnPath("PKUNPAK.EXE", &UnpackerPath);
    bool b = support::LocateOnPath("PKPAK.EXE", &PackerPath);
    if (a && b) return;
    bool c = support::LocateOnPath("PKXARC.EXE", &UnpackerPath);
    bool d = support::LocateOnPath("PKARC.EXE", &PackerPath);
    if (c && d) return;
    ReportMissing();
  }
  bool found = tool.needs_unpacker ? LocateOne("PKUNPAK.EXE", "PKXARC.EXE", &UnpackerPath)
                                   : LocateOne("PKPAK.EXE", "PKARC.EXE", &PackerPath);
  if (!found) ReportMissing();
}

}  // namespace batch
