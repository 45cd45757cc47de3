#include "batch/tool_profile.h"

namespace batch {
namespace {

constexpr std::string_view kUsageFile = "Where file is desired ARC";
constexpr std::string_view kUsageExample = "Ex: * , A* , AB*  etc...";
constexpr std::string_view kDosOrHigher = "DOS 3.++ or higher needed to operate...";
constexpr std::string_view kNoPacker = "PKPAK not accessible on path...";

const ToolProfile kProfiles[] = {
    {Tool::kKelmor, "KELMOR version 2.00", "DOS 3.++ required",
     {"Usage:", "KELMOR file", kUsageFile, kUsageExample},
     "KELMOR.LOG", "See \\KELMOR.LOG in default drive root directory...",
     "PKPAK.EXE and PKUNPAK.EXE not accessible on path...", true, true},
    {Tool::kBrisel, "BRISEL version 2.00", kDosOrHigher,
     {"Usage:", "BRISEL file file_to_delete", kUsageFile, kUsageExample,
      "Where file_to_delete is desired file/s to remove from ARC",
      "Ex: *.bak command.com autoexec.bat etc...",
      "WARNING - do not use *.* - ????????.??? - *.??? etc..."},
     "BRISEL.LOG", "See \\BRISEL.LOG in your default drive root directory...", kNoPacker, false, true},
    {Tool::kTamvin, "TAMVIN version 2.00", kDosOrHigher,
     {"Usage:", "TAMVIN file", kUsageFile, kUsageExample},
     "TAMVIN.LOG", "See \\TAMVIN.LOG in your default drive root directory...",
     "PKUNPAK.EXE not accessible on path...", true, false},
    {Tool::kQuodrix, "QUODRIX version 2.00", kDosOrHigher,
     {"Usage:", "QUODRIX file string", kUsageFile, kUsageExample,
      "Where string is desired comment to add to all ARC files"},
     "", "", kNoPacker, false, true},
};

const ToolProfile* current = &kProfiles[0];

}  // namespace

const ToolProfile& ProfileOf(Tool tool) { return kProfiles[static_cast<int>(tool)]; }
const ToolProfile& CurrentTool() { return *current; }
void UseTool(Tool tool) { current = &ProfileOf(tool); }

}  // namespace batch
