#include "machine/host_exec.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/host_dos.h"
#include "machine/program_env.h"

namespace machine {
namespace {

namespace fs = std::filesystem;

// A booted machine with C: and D: in a temporary folder, started in C:\WORK.
class HostExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "host_exec_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "c" / "WORK");
    fs::create_directories(root_ / "c" / "BIN");
    fs::create_directories(root_ / "d" / "ARCS");
    BootConfig config;
    config.drive_roots[2] = (root_ / "c").string();
    config.drive_roots[3] = (root_ / "d").string();
    config.host_cwd = (root_ / "c" / "WORK").string();
    config.program_host_path = "/bin/true";
    config.console_path = (root_ / "console.txt").string();
    std::string error;
    dos_ = HostDos::Boot(config, &error);
    ASSERT_NE(dos_, nullptr) << error;
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string C(const std::string& rel) const { return (root_ / "c" / rel).string(); }

  void WriteFile(const std::string& host, const std::string& text, fs::perms mode) {
    std::ofstream(host, std::ios::binary) << text;
    fs::permissions(host, mode);
  }
  // A script that writes its arguments, some of its environment and its
  // working directory to OUT (one per line), then ends with tail_command.
  void WriteProbe(const std::string& host, const std::string& tail_command) {
    WriteFile(host,
              "#!/bin/sh\n"
              "{ printf '%s\\n' \"$0\" \"$#\" \"$@\"; printf '%s\\n' \"$DOS_CMDLINE\" \"$DOS_DRIVE_C\" "
              "\"$DOS_DRIVE_D\" \"${DOS_DRIVE_E-unset}\" \"$HOST_EXEC_PROBE\"; pwd; } > '" +
                  Out() + "'\n" + tail_command + "\n",
              fs::perms::owner_all);
  }
  std::string Out() const { return (root_ / "out.txt").string(); }
  std::vector<std::string> OutLines() const {
    std::ifstream in(Out());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path root_;
  std::unique_ptr<HostDos> dos_;
};

TEST_F(HostExecTest, ChildGetsWordsEnvironmentAndWorkingDirectory) {
  WriteProbe(C("BIN/TOOL.EXE"), "exit 7");
  // Stale values of our own host environment must not reach the child.
  setenv("DOS_CMDLINE", "stale", 1);
  setenv("DOS_DRIVE_C", "/stale", 1);
  setenv("DOS_DRIVE_E", "/stale", 1);
  setenv("HOST_EXEC_PROBE", "passed on", 1);
  std::string tail = "-r  X.ARC\t\\temp.$$$ ";
  Word err = dos_->Exec("C:\\bin\\tool.exe", tail);
  unsetenv("DOS_CMDLINE");
  unsetenv("DOS_DRIVE_C");
  unsetenv("DOS_DRIVE_E");
  unsetenv("HOST_EXEC_PROBE");
  ASSERT_EQ(err, kOk);
  EXPECT_EQ(dos_->ChildExitWord(), 7);
  std::vector<std::string> expected = {C("BIN/TOOL.EXE"), "3",        "-r",  "X.ARC", "\\temp.$$$",
                                       tail,              (root_ / "c").string(), (root_ / "d").string(),
                                       "unset",           "passed on", C("WORK")};
  EXPECT_EQ(OutLines(), expected);
}

// A drive the boot made write-protected (the default Z:) is not named to the
// child, whose own boot then makes it the same way: named, it would be an
// ordinary drive the child could write.
TEST_F(HostExecTest, AWriteProtectedDriveIsLeftToTheChildsBoot) {
  BootConfig config = dos_->config();
  config.drive_roots[4] = (root_ / "d").string();
  config.write_protected[4] = true;
  dos_.reset();
  std::string error;
  dos_ = HostDos::Boot(config, &error);
  ASSERT_NE(dos_, nullptr) << error;
  WriteProbe(C("BIN/TOOL.EXE"), "exit 0");
  ASSERT_EQ(dos_->Exec("C:\\bin\\tool.exe", ""), kOk);
  ASSERT_EQ(OutLines().size(), 8u);
  EXPECT_EQ(OutLines()[4], (root_ / "d").string());  // D:, an ordinary drive on the same folder
  EXPECT_EQ(OutLines()[5], "unset");                // E:
}

TEST_F(HostExecTest, BareNameAndWorkingDirectoryFollowTheCurrentDirectory) {
  WriteProbe(C("WORK/LOCAL.EXE"), "exit 0");
  ASSERT_EQ(dos_->Exec("local.exe", ""), kOk);
  ASSERT_EQ(OutLines().size(), 8u);
  EXPECT_EQ(OutLines()[0], C("WORK/LOCAL.EXE"));
  EXPECT_EQ(OutLines()[1], "0");
  EXPECT_EQ(OutLines()[7], C("WORK"));

  // Another drive made current: the child works in its current directory.
  ASSERT_EQ(dos_->ChangeDir("D:\\ARCS"), kOk);
  dos_->SelectDrive(3);
  ASSERT_EQ(dos_->Exec("C:\\WORK\\LOCAL.EXE", "a"), kOk);
  EXPECT_EQ(OutLines().back(), (root_ / "d" / "ARCS").string());
  EXPECT_EQ(dos_->Exec("LOCAL.EXE", ""), kFileNotFound);  // not in D:\ARCS
}

// A current directory whose host name changed case since it was entered is
// still found for the child, as DOS resolves it; a removed one is not.
TEST_F(HostExecTest, WorkingDirectoryRenamedToAnotherCaseIsStillFound) {
  WriteProbe(C("BIN/TOOL.EXE"), "exit 0");
  ASSERT_EQ(dos_->ChangeDir("D:\\ARCS"), kOk);
  dos_->SelectDrive(3);
  fs::rename(root_ / "d" / "ARCS", root_ / "d" / "Arcs");
  ASSERT_EQ(dos_->Exec("C:\\BIN\\TOOL.EXE", ""), kOk);
  EXPECT_EQ(OutLines().back(), (root_ / "d" / "Arcs").string());
  fs::remove(root_ / "d" / "Arcs");
  EXPECT_EQ(dos_->Exec("C:\\BIN\\TOOL.EXE", ""), kPathNotFound);
}

// The child learns its parent's DOS current directory, whatever host path
// it was reached by; a stale DOS_CWD of our own never passes on.
TEST_F(HostExecTest, ChildGetsTheCurrentDirectoryInDosCwd) {
  WriteFile(C("BIN/CWD.EXE"), "#!/bin/sh\nprintf '%s\\n' \"$DOS_CWD\" \"$(pwd)\" > '" + Out() + "'\n",
            fs::perms::owner_all);
  fs::create_symlink("WORK", C("LINK"));
  setenv("DOS_CWD", "C:\\STALE", 1);
  ASSERT_EQ(dos_->ChangeDir("C:\\LINK"), kOk);
  ASSERT_EQ(dos_->Exec("C:\\BIN\\CWD.EXE", ""), kOk);
  unsetenv("DOS_CWD");
  EXPECT_EQ(OutLines(), (std::vector<std::string>{"C:\\LINK", C("WORK")}));
  ASSERT_EQ(dos_->ChangeDir("D:\\ARCS"), kOk);
  dos_->SelectDrive(3);
  ASSERT_EQ(dos_->Exec("C:\\BIN\\CWD.EXE", ""), kOk);
  EXPECT_EQ(OutLines().front(), "D:\\ARCS");
}

TEST_F(HostExecTest, ExitWordTellsHowTheChildEnded) {
  struct Case {
    const char* ending;
    Word exit_word;
  } cases[] = {
      {"exit 0", 0x0000},         {"exit 255", 0x00FF},        {"exit 1", 0x0001},
      {"kill -TERM $$", 0x0100},  {"kill -INT $$", 0x0100},    {"kill -HUP $$", 0x0100},
      {"kill -QUIT $$", 0x0100},  {"kill -KILL $$", 0x0200},   {"kill -SEGV $$", 0x0200},
  };
  for (const Case& c : cases) {
    WriteProbe(C("BIN/END.EXE"), c.ending);
    ASSERT_EQ(dos_->Exec("C:\\BIN\\END.EXE", ""), kOk) << c.ending;
    EXPECT_EQ(dos_->ChildExitWord(), c.exit_word) << c.ending;
  }
}

TEST_F(HostExecTest, ProgramsThatCannotStartGiveTheDosError) {
  WriteFile(C("BIN/PLAIN.EXE"), "#!/bin/sh\nexit 0\n", fs::perms::owner_read | fs::perms::owner_write);
  WriteFile(C("BIN/MZ.EXE"), "MZ\x90\x00 not for this host", fs::perms::owner_all);
  WriteFile(C("BIN/EMPTY.COM"), "", fs::perms::owner_all);
  WriteFile(C("BIN/NOSHELL.EXE"), "#!/nonexistent/sh\n", fs::perms::owner_all);
  fs::create_directories(C("BIN/DIR.EXE"));
  WriteProbe(C("BIN/OK.EXE"), "exit 3");
  ASSERT_EQ(dos_->Exec("C:\\BIN\\OK.EXE", ""), kOk);
  struct Case {
    std::string program;
    Word error;
  } cases[] = {
      {"C:\\BIN\\MISSING.EXE", kFileNotFound},
      {"MISSING.EXE", kFileNotFound},
      {"C:\\NODIR\\PKPAK.EXE", kPathNotFound},
      {"C:\\BIN\\OK.EXE\\X.EXE", kPathNotFound},
      {"Q:\\PKPAK.EXE", kPathNotFound},
      {"", kFileNotFound},
      {"C:\\BIN\\DIR.EXE", kAccessDenied},
      {"C:\\BIN\\PLAIN.EXE", kAccessDenied},
      {"C:\\BIN\\MZ.EXE", kBadFormat},
      {"C:\\BIN\\EMPTY.COM", kBadFormat},
      {"C:\\BIN\\NOSHELL.EXE", kBadFormat},
      // Longer than 63 characters: refused, never cut to another name.
      {"C:\\BIN\\OK.EXE" + std::string(60, 'X'), kPathNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_->Exec(c.program, ""), c.error) << c.program;
    EXPECT_EQ(dos_->ChildExitWord(), 3) << "a failed start keeps the last exit word";
  }
}

// The check of a program is remembered between starts; a program changed
// since must be checked again, not started on the strength of the last check.
TEST_F(HostExecTest, ProgramChangedSinceItsLastStartIsCheckedAgain) {
  const std::string script = "#!/bin/sh\nexit 4\n";
  WriteFile(C("BIN/TOOL.EXE"), script, fs::perms::owner_all);
  ASSERT_EQ(dos_->Exec("C:\\BIN\\TOOL.EXE", ""), kOk);
  ASSERT_EQ(dos_->Exec("C:\\BIN\\TOOL.EXE", ""), kOk);
  EXPECT_EQ(dos_->ChildExitWord(), 4);

  // Rewritten in place at once: same inode, size and mode, and maybe the
  // same time stamps as well.
  const std::string other(script.size(), ' ');
  std::ofstream(C("BIN/TOOL.EXE"), std::ios::binary | std::ios::in | std::ios::out) << other;
  EXPECT_EQ(dos_->Exec("C:\\BIN\\TOOL.EXE", ""), kBadFormat);

  WriteFile(C("BIN/TOOL.EXE"), script, fs::perms::owner_all);
  ASSERT_EQ(dos_->Exec("C:\\BIN\\TOOL.EXE", ""), kOk);
  fs::permissions(C("BIN/TOOL.EXE"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(dos_->Exec("C:\\BIN\\TOOL.EXE", ""), kAccessDenied);
  WriteFile(C("BIN/TOOL.EXE"), "MZ not for this host", fs::perms::owner_all);
  EXPECT_EQ(dos_->Exec("C:\\BIN\\TOOL.EXE", ""), kBadFormat);
  fs::remove(C("BIN/TOOL.EXE"));
  EXPECT_EQ(dos_->Exec("C:\\BIN\\TOOL.EXE", ""), kFileNotFound);
  EXPECT_EQ(dos_->ChildExitWord(), 4);
}

// The child's arguments are the words of its tail.
TEST(HostExecTailTest, SplitsAtBlanksAndTabs) {
  EXPECT_EQ(TailWords(" a\t\tb  c "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(TailWords(" \t ").empty());
}

}  // namespace
}  // namespace machine
