// Symlinks at the names of the tools' work files and logs, found when a run
// starts: the run ends before its first archive, naming the link and the
// reason, and nothing is written through it, whether it leads to a file of
// the drive or out of it.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/integration/harness.h"

namespace itest {
namespace {

namespace fs = std::filesystem;

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteHostFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

class WorkLinksTest : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    for (const char* n : {"PKPAK.EXE", "PKUNPAK.EXE"}) InstallArchiver('C', "TOOLS", n);
    MakeDir('C', "WORK");
  }
};

TEST_F(WorkLinksTest, ALinkAtAWorkNameOrTheLogEndsTheRunBeforeItsFirstArchive) {
  struct Case {
    const char* program;
    std::vector<std::string> more_args;  // after the pattern, or "-j" and N before it
    const char* name;  // in C:'s root
    bool directory;    // the link leads to a directory (the scratch directory's place)
  } cases[] = {
      {"tamvin", {}, "ARCSTODO.$$$", false},       {"tamvin", {}, "TAMVIN.LOG", false},
      {"brisel", {"X.BAK"}, "ARCSTODO.$$$", false}, {"brisel", {"X.BAK"}, "BRISEL.LOG", false},
      {"kelmor", {}, "ARCSTODO.$$$", false},       {"kelmor", {}, "KELMOR.LOG", false},
      {"kelmor", {}, "DELETES.$$$", false},        {"kelmor", {}, "TEMP.$$$", true},
      // A later slot's names, for a run that may use that slot.
      {"kelmor", {"-j", "3"}, "DELETES.$02", false}, {"kelmor", {"-j", "3"}, "TEMP.$02", true},
      {"quodrix", {"Checked"}, "ARCSTODO.$$$", false}, {"quodrix", {"Checked"}, "COMMENT.$$$", false},
  };
  const std::string kArchive = "archive bytes";
  for (const Case& c : cases) {
    for (bool outside : {false, true}) {
      SCOPED_TRACE(std::string(c.program) + " " + c.name + (outside ? ", link out of the drive" : ", link inside"));
      for (const auto& e : fs::directory_iterator(HostPath('C'))) {
        if (e.path().filename() != "TOOLS" && e.path().filename() != "WORK") fs::remove_all(e.path());
      }
      fs::remove_all(root_ + "/outside");
      WriteFile('C', "ARCS/A.ARC", kArchive);
      WriteFile('C', "ARCS/KEPT.ARC", kArchive);
      fs::create_directories(root_ + "/outside");
      WriteHostFile(root_ + "/outside/KEPT.ARC", kArchive);
      const std::string target = outside ? (c.directory ? root_ + "/outside" : root_ + "/outside/KEPT.ARC")
                                         : (c.directory ? "ARCS" : "ARCS/KEPT.ARC");
      const std::string link = HostPath('C', c.name);
      fs::create_symlink(target, link);
      std::vector<std::string> args{"C:\\ARCS\\*"};
      args.insert(args.end(), c.more_args.begin(), c.more_args.end());
      // Host options go before the pattern.
      if (!c.more_args.empty() && c.more_args[0] == "-j") std::rotate(args.begin(), args.begin() + 1, args.end());
      RunResult r = Run(c.program, args, 'C', "WORK", {{"DOS_PATH", "C:\\TOOLS"}});
      EXPECT_EQ(r.status, 2) << r.console;
      EXPECT_NE(r.errors.find(std::string(c.program) + ": " + link +
                              ": a symbolic link stands at this name; nothing is written through it\n"),
                std::string::npos)
          << r.errors;
      EXPECT_NE(r.console.find("File access denied..."), std::string::npos) << r.console;
      EXPECT_TRUE(Tails().empty());  // no archiver was started
      EXPECT_TRUE(fs::is_symlink(link));
      EXPECT_EQ(ReadFile('C', "ARCS/A.ARC"), kArchive);
      EXPECT_EQ(ReadFile('C', "ARCS/KEPT.ARC"), kArchive);
      EXPECT_EQ(ReadHostFile(root_ + "/outside/KEPT.ARC"), kArchive);
      std::size_t outside_entries = 0;
      for ([[maybe_unused]] const auto& e : fs::directory_iterator(root_ + "/outside")) ++outside_entries;
      EXPECT_EQ(outside_entries, 1u);
      std::vector<std::string> arcs = List('C', "ARCS");
      EXPECT_EQ(arcs, (std::vector<std::string>{"A.ARC", "KEPT.ARC"}));
    }
  }
}

}  // namespace
}  // namespace itest
