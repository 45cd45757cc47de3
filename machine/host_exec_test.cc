#include "machine/host_exec.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/fault_dos.h"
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

// --- Children that run at once -------------------------------------------------

// A spawned child refuses to start exactly where Exec does, and a refused
// start leaves no child behind, whatever it was to capture.
TEST_F(HostExecTest, SpawnRefusesWhatExecRefuses) {
  WriteFile(C("BIN/PLAIN.EXE"), "#!/bin/sh\nexit 0\n", fs::perms::owner_read | fs::perms::owner_write);
  WriteFile(C("BIN/MZ.EXE"), "MZ\x90\x00 not for this host", fs::perms::owner_all);
  WriteFile(C("BIN/NOSHELL.EXE"), "#!/nonexistent/sh\n", fs::perms::owner_all);
  fs::create_directories(C("BIN/DIR.EXE"));
  struct Case {
    std::string program;
    DosError error;
  } cases[] = {
      {"C:\\BIN\\MISSING.EXE", kFileNotFound}, {"C:\\NODIR\\PKPAK.EXE", kPathNotFound},
      {"C:\\BIN\\DIR.EXE", kAccessDenied},     {"C:\\BIN\\PLAIN.EXE", kAccessDenied},
      {"C:\\BIN\\MZ.EXE", kBadFormat},         {"C:\\BIN\\NOSHELL.EXE", kBadFormat},
      {"C:\\BIN\\X" + std::string(60, 'X'), kPathNotFound},
  };
  for (Word capture : {Word{kShareAll}, Word{kCaptureOutput | kCaptureScreen}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.program + " capture " + std::to_string(capture));
      EXPECT_EQ(dos_->Exec(c.program, ""), c.error);
      Word child = 0;
      EXPECT_EQ(dos_->Spawn(c.program, "", capture, &child), c.error);
      Word exit_word = 0;
      EXPECT_EQ(dos_->WaitNext(&child, &exit_word), kNoMoreFiles);
    }
  }
}

class SpawnTest : public HostExecTest {
 protected:
  void SetUp() override {
    HostExecTest::SetUp();
    // Waits until its named pipe is written to, then ends with its code.
    WriteFile(C("BIN/WAIT.EXE"), "#!/bin/sh\nread x < \"$1\"\nexit \"$2\"\n", fs::perms::owner_all);
  }
  // A pipe for child i, whose WAIT.EXE is started with it.
  std::string Pipe(int i) {
    std::string path = (root_ / ("pipe" + std::to_string(i))).string();
    if (!fs::exists(path)) {
      EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    return path;
  }
  Word SpawnWaiter(int i, int code, Word capture = kShareAll) {
    Word child = 0;
    EXPECT_EQ(dos_->Spawn("C:\\BIN\\WAIT.EXE", Pipe(i) + " " + std::to_string(code), capture, &child), kOk);
    return child;
  }
  // Lets child i's WAIT.EXE end.
  void Release(int i) {
    int fd = open(Pipe(i).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "go\n", 3), 3);
    close(fd);
  }
  // Everything of a child's buffer, read piece by piece.
  std::string Captured(Dos& dos, Word child, Byte stream) {
    std::string all, piece;
    do {
      EXPECT_EQ(dos.ChildOutput(child, stream, static_cast<DWord>(all.size()), &piece), kOk);
      EXPECT_LE(piece.size(), kChildOutputPiece);
      all += piece;
    } while (!piece.empty());
    return all;
  }
};

TEST_F(SpawnTest, ChildrenRunAtOnceAndAreWaitedForAsTheyEnd) {
  ASSERT_EQ(dos_->SetChildLimit(4), 4);
  std::vector<Word> numbers;
  for (int i = 0; i < 4; ++i) numbers.push_back(SpawnWaiter(i, 10 + i));
  EXPECT_EQ((std::vector<Word>{1, 2, 3, 4}), numbers);
  Word extra = 0;
  EXPECT_EQ(dos_->Spawn("C:\\BIN\\WAIT.EXE", Pipe(9) + " 0", kShareAll, &extra), kNotEnoughMemory);

  // Each can end only when its pipe is written: they end in this order.
  for (int i : {2, 0, 3, 1}) {
    SCOPED_TRACE(i);
    Release(i);
    Word child = 0, exit_word = 0;
    ASSERT_EQ(dos_->WaitNext(&child, &exit_word), kOk);
    EXPECT_EQ(child, numbers[i]);
    EXPECT_EQ(exit_word, 10 + i);
    EXPECT_EQ(dos_->ChildExitWord(), 10 + i);
    if (i == 2) {
      // Its number is free again at once: it had no buffers.
      EXPECT_EQ(SpawnWaiter(5, 15), numbers[2]);
      Release(5);
      ASSERT_EQ(dos_->WaitNext(&child, &exit_word), kOk);
      EXPECT_EQ(exit_word, 15);
    }
  }
  Word child = 0, exit_word = 0;
  EXPECT_EQ(dos_->WaitNext(&child, &exit_word), kNoMoreFiles);
  EXPECT_GE(dos_->SetChildLimit(0), 1);
}

// Standard output, standard error and the screen of each child go to
// buffers of its own; the parent's streams and console get nothing of them.
TEST_F(SpawnTest, CapturedOutputAndScreenStayApartPerChild) {
  WriteFile(C("BIN/TALK.EXE"),
            "#!/bin/sh\nprintf 'out %s;' \"$1\"\nprintf 'err %s;' \"$1\" >&2\nprintf 'out again;'\n"
            "if [ -n \"$DOS_CONSOLE\" ]; then printf 'screen %s' \"$1\" >> \"$DOS_CONSOLE\"\n"
            "  sh -c 'printf \" and its child\" >> \"$DOS_CONSOLE\"'; fi\n"
            "[ \"$1\" = big ] && head -c 100000 /dev/zero | tr '\\0' x\nexit 0\n",
            fs::perms::owner_all);
  const std::string big(100000, 'x');
  struct Case {
    const char* word;
    Word capture;
    std::string out, err, screen;
  } cases[] = {
      {"one", kCaptureOutput | kCaptureScreen, "out one;out again;", "err one;", "screen one and its child"},
      {"two", kCaptureMerged, "out two;err two;out again;", "", ""},
      {"big", kCaptureOutput, "out big;out again;" + big, "err big;", ""},
      {"four", kCaptureScreen | kCaptureOutput, "out four;out again;", "err four;", "screen four and its child"},
  };
  std::vector<Word> numbers;
  for (const Case& c : cases) {
    Word child = 0;
    ASSERT_EQ(dos_->Spawn("C:\\BIN\\TALK.EXE", c.word, c.capture, &child), kOk);
    numbers.push_back(child);
  }
  for (std::size_t n = 0; n < numbers.size(); ++n) {
    Word child = 0, exit_word = 0;
    ASSERT_EQ(dos_->WaitNext(&child, &exit_word), kOk);
    EXPECT_EQ(exit_word, 0);
  }
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.word);
    EXPECT_EQ(Captured(*dos_, numbers[i], kChildStdout), c.out);
    std::string none;
    if (c.capture & kCaptureMerged) {
      EXPECT_EQ(dos_->ChildOutput(numbers[i], kChildStderr, 0, &none), kInvalidHandle);
    } else {
      EXPECT_EQ(Captured(*dos_, numbers[i], kChildStderr), c.err);
    }
    if (c.capture & kCaptureScreen) {
      EXPECT_EQ(Captured(*dos_, numbers[i], kChildScreen), c.screen);
    } else {
      EXPECT_EQ(dos_->ChildOutput(numbers[i], kChildScreen, 0, &none), kInvalidHandle);
    }
  }
  // Released, a number's buffers are gone, and a new child's start empty.
  for (Word child : numbers) EXPECT_EQ(dos_->ReleaseChild(child), kOk);
  std::string none;
  EXPECT_EQ(dos_->ChildOutput(numbers[0], kChildStdout, 0, &none), kInvalidHandle);
  EXPECT_EQ(dos_->ReleaseChild(numbers[0]), kInvalidHandle);
  Word child = 0, exit_word = 0;
  ASSERT_EQ(dos_->Spawn("C:\\BIN\\TALK.EXE", "five", kCaptureOutput | kCaptureScreen, &child), kOk);
  EXPECT_EQ(dos_->ReleaseChild(child), kInvalidHandle) << "still running";
  ASSERT_EQ(dos_->WaitNext(&child, &exit_word), kOk);
  EXPECT_EQ(Captured(*dos_, child, kChildStdout), "out five;out again;");
  EXPECT_EQ(Captured(*dos_, child, kChildScreen), "screen five and its child");
  dos_->ConsoleFlush();
  std::ifstream console((root_ / "console.txt").string());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(console), {}), "");
}

// A child that writes more than a buffer keeps in memory: what it wrote is
// moved to the disk while it runs, the memory goes back, and the buffer
// reads back whole across the move; emptied, it serves the next child.
TEST_F(SpawnTest, BufferOverItsMemoryCapSpillsAndReadsBackWhole) {
  WriteFile(C("BIN/BIG.EXE"), "#!/bin/sh\nseq 1 200000\n: > \"$2\"\nread x < \"$1\"\nprintf 'tail\\n'\n",
            fs::perms::owner_all);
  WriteFile(C("BIN/SMALL.EXE"), "#!/bin/sh\necho small\n", fs::perms::owner_all);
  std::string expected;
  for (int i = 1; i <= 200000; ++i) expected += std::to_string(i) + "\n";
  ASSERT_GT(expected.size(), 4u * CaptureBuffer::kMemoryCap);
  expected += "tail\n";

  const std::string marker = (root_ / "written").string();
  Word big = 0;
  ASSERT_EQ(dos_->Spawn("C:\\BIN\\BIG.EXE", Pipe(0) + " " + marker, kCaptureMerged, &big), kOk);
  const Word waiter = SpawnWaiter(1, 0);
  for (int i = 0; i < 3000 && !fs::exists(marker); ++i) usleep(10000);
  ASSERT_TRUE(fs::exists(marker));
  // Waiting for the other child gives the big one's buffer its look.
  Release(1);
  Word child = 0, exit_word = 0;
  ASSERT_EQ(dos_->WaitNext(&child, &exit_word), kOk);
  EXPECT_EQ(child, waiter);
  bool memory_file = false;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec).string().rfind("/memfd:", 0) != 0) continue;
    struct stat st;
    ASSERT_EQ(stat(e.path().c_str(), &st), 0);
    if (st.st_size == 0) continue;
    memory_file = true;
    EXPECT_LE(st.st_blocks * 512, CaptureBuffer::kMemoryCap) << "of " << st.st_size << " bytes";
  }
  if (!memory_file) std::cerr << "no memory files on this host: the buffer was on the disk\n";

  Release(0);
  ASSERT_EQ(dos_->WaitNext(&child, &exit_word), kOk);
  EXPECT_EQ(child, big);
  EXPECT_EQ(exit_word, 0);
  const std::string got = Captured(*dos_, big, kChildStdout);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "differs from byte " << std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first - got.begin();
  ASSERT_EQ(dos_->ReleaseChild(big), kOk);

  ASSERT_EQ(dos_->Spawn("C:\\BIN\\SMALL.EXE", "", kCaptureMerged, &child), kOk);
  ASSERT_EQ(dos_->WaitNext(&child, &exit_word), kOk);
  EXPECT_EQ(Captured(*dos_, child, kChildStdout), "small\n");
}

// With kStartLater a program's first start is made at once, a later one
// possibly after Spawn returned. One of those that fails (here the
// script's interpreter went away) is reported by WaitNext for that child,
// whose number is then free; the program is checked afresh after it, so
// the next start is refused at once.
TEST_F(SpawnTest, AStartThatFailsAfterSpawnReturnedReachesWaitNext) {
  const std::string shell = (root_ / "sh").string();
  fs::copy_file("/bin/sh", shell);
  fs::permissions(shell, fs::perms::owner_all);
  WriteFile(C("BIN/VIA.EXE"), "#!" + shell + "\nexit 7\n", fs::perms::owner_all);
  Word child = 0, exit_word = 0;
  ASSERT_EQ(dos_->Spawn("C:\\BIN\\VIA.EXE", "", kCaptureOutput | kStartLater, &child), kOk);
  ASSERT_EQ(dos_->WaitNext(&child, &exit_word), kOk);
  EXPECT_EQ(exit_word, 7);
  ASSERT_EQ(dos_->ReleaseChild(child), kOk);

  fs::remove(shell);
  Word failed = 0;
  ASSERT_EQ(dos_->Spawn("C:\\BIN\\VIA.EXE", "", kCaptureOutput | kStartLater, &failed), kOk);
  EXPECT_EQ(dos_->WaitNext(&child, &exit_word), kBadFormat);
  EXPECT_EQ(child, failed);
  EXPECT_EQ(dos_->ReleaseChild(failed), kInvalidHandle);
  EXPECT_EQ(dos_->WaitNext(&child, &exit_word), kNoMoreFiles);
  EXPECT_EQ(child, 0);
  Word next = 0;
  EXPECT_EQ(dos_->Spawn("C:\\BIN\\VIA.EXE", "", kCaptureOutput | kStartLater, &next), kBadFormat);
  EXPECT_EQ(dos_->WaitNext(&child, &exit_word), kNoMoreFiles);
}

// A break signal sent to this program alone reaches every running child,
// which ends as by Ctrl-C; a child that ended before is not signalled again.
// Started later, the children may still be in the making when it comes.
TEST_F(SpawnTest, BreakReachesEveryRunningChild) {
  dos_->InstallBreakSignals();
  ASSERT_EQ(dos_->SetChildLimit(3), 3);
  for (Word capture : {Word{kCaptureOutput}, Word{kCaptureOutput | kStartLater}}) {
    SCOPED_TRACE(capture);
    SpawnWaiter(0, 4, capture);
    Release(0);
    Word child = 0, exit_word = 0;
    ASSERT_EQ(dos_->WaitNext(&child, &exit_word), kOk);
    EXPECT_EQ(exit_word, 4);
    ASSERT_EQ(dos_->ReleaseChild(child), kOk);
    for (int i = 1; i <= 3; ++i) SpawnWaiter(i, 0, capture);
    raise(SIGTERM);
    std::vector<Word> ended;
    for (int i = 1; i <= 3; ++i) {
      ASSERT_EQ(dos_->WaitNext(&child, &exit_word), kOk);
      EXPECT_EQ(exit_word, 0x0100);
      ended.push_back(child);
      EXPECT_EQ(dos_->ReleaseChild(child), kOk);
    }
    std::sort(ended.begin(), ended.end());
    EXPECT_EQ(ended, (std::vector<Word>{1, 2, 3}));
    EXPECT_EQ(dos_->WaitNext(&child, &exit_word), kNoMoreFiles);
  }
}

// Through the fault seam: a failed Spawn starts nothing, a failed WaitNext
// leaves the child to be waited for again, a failed read leaves the buffer.
TEST_F(SpawnTest, FaultSeamFailsTheChildServices) {
  FaultDos fault(*dos_);
  Word child = 0, exit_word = 0;
  fault.Fail(Call::kSpawn, kNotEnoughMemory);
  EXPECT_EQ(fault.Spawn("C:\\BIN\\WAIT.EXE", Pipe(0) + " 3", kCaptureOutput, &child), kNotEnoughMemory);
  EXPECT_EQ(fault.WaitNext(&child, &exit_word), kNoMoreFiles);
  ASSERT_EQ(fault.Spawn("C:\\BIN\\WAIT.EXE", Pipe(0) + " 3", kCaptureMerged, &child), kOk);
  Release(0);
  fault.Fail(Call::kWaitNext, kInvalidFunction);
  EXPECT_EQ(fault.WaitNext(&child, &exit_word), kInvalidFunction);
  ASSERT_EQ(fault.WaitNext(&child, &exit_word), kOk);
  EXPECT_EQ(exit_word, 3);
  fault.Fail(Call::kChildOutput, kAccessDenied);
  std::string bytes;
  EXPECT_EQ(fault.ChildOutput(child, kChildStdout, 0, &bytes), kAccessDenied);
  EXPECT_EQ(Captured(fault, child, kChildStdout), "");
  EXPECT_EQ(fault.Count(Call::kSpawn), 2);
  EXPECT_EQ(fault.Count(Call::kWaitNext), 3);
}

// The child's arguments are the words of its tail.
TEST(HostExecTailTest, SplitsAtBlanksAndTabs) {
  EXPECT_EQ(TailWords(" a\t\tb  c "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(TailWords(" \t ").empty());
}

}  // namespace
}  // namespace machine
