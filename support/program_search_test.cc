/*
 * Checks the probe of a single name and the search built on it, using real host files below a test
 * machine's drives. A test makes its machine current with UseMachine, then calls StartRuntime, and
 * only then puts files in place. The LocateOnPath tests also overwrite the environment block,
 * which is found through the program's prefix, so that the search walks entries and an own file
 * name chosen by the test. Results therefore depend on the block's exact bytes, the files' modes
 * and contents, the DOS version and the current drive.
 */
#include "support/program_search.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "machine/fault_dos.h"
#include "support/dos_utils.h"
#include "support/files.h"
#include "support/runtime.h"
#include "tests/testkit/test_machine.h"

namespace support {
namespace {

using machine::Call;

// Writes a host file below the machine's drives ("C/BIN/X.EXE"), folders
// included: a script the host can start, or a text it cannot.
void PutFile(const testkit::TestMachine& m, const std::string& where, bool read_only = false,
             bool program = true) {
  std::string host = m.temp().Join(where);
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  // The first line alone tells the two kinds apart, since both modes below carry the execute bits.
  // The mode is set after writing, as 0555 takes away the write permission the write needs.
  testkit::WriteHostFile(host, program ? "#!/bin/sh\n" : "program");
  chmod(host.c_str(), read_only ? 0555 : 0755);
}

TEST(FileIsPresentTest, OnlyAFileDosWouldOpenForWritingCounts) {
  testkit::TestMachine m({.cwd = "WORK"});
  UseMachine(&m.dos());
  StartRuntime();
  PutFile(m, "C/WORK/RW.EXE");
  PutFile(m, "C/WORK/RO.EXE", /*read_only=*/true);
  // A directory with a program's name does have attributes, so it is the directory bit that must
  // rule it out.
  std::filesystem::create_directory(m.DrivePath('C', "WORK/DIR.EXE"));

  EXPECT_FALSE(FileIsPresent(""));
  EXPECT_TRUE(FileIsPresent("RW.EXE"));
  EXPECT_TRUE(FileIsPresent("C:\\WORK\\rw.exe"));
  // The first two exist and fail on their attributes; the other three name nothing that is there.
  // None may leave a code pending for the caller's next check.
  for (const char* absent : {"RO.EXE", "DIR.EXE", "NONE.EXE", "C:\\NOSUCH\\RW.EXE", "Q:\\RW.EXE"}) {
    SCOPED_TRACE(absent);
    EXPECT_FALSE(FileIsPresent(absent));
    EXPECT_FALSE(IoErrorPending());
  }
  // It opens nothing, so it takes no hold.
  EXPECT_EQ(m.dos().Count(Call::kOpen), 0);
}

// Another program has the candidate open and holds it (an exclusive flock,
// as a run's open for writing takes): the test takes no hold, so it meets
// none, and the candidate counts.
TEST(FileIsPresentTest, ACandidateAnotherProgramHoldsStillCounts) {
  testkit::TestMachine m({.cwd = "WORK"});
  UseMachine(&m.dos());
  StartRuntime();
  PutFile(m, "C/BIN/PKPAK.EXE");
  // An flock belongs to one open of the file, so this separate descriptor can stand for another
  // program though it is in the same process. It must stay open until the probe has answered,
  // because closing it gives up the lock.
  const int held = open(m.DrivePath('C', "BIN/PKPAK.EXE").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_TRUE(FileIsPresent("C:\\BIN\\PKPAK.EXE"));
  close(held);
}

// A code an earlier step left pending is no failure of the probe, and the
// probe's handle is closed either way.
TEST(FileIsPresentTest, APendingCodeNeitherFailsTheProbeNorLeaksItsHandle) {
  for (Word pending : {Word{0}, Word{5}, Word{150 + 12}}) {
    SCOPED_TRACE(pending);
    testkit::TestMachine m({.cwd = "WORK"});
    UseMachine(&m.dos());
    StartRuntime();
    PutFile(m, "C/WORK/RW.EXE");
    // Set last, right before the probe, so that no step of the preparation can use the code up.
    SetIoError(pending);
    EXPECT_TRUE(FileIsPresent("RW.EXE"));
    EXPECT_EQ(m.dos().Count(Call::kClose), m.dos().Count(Call::kOpen));
    EXPECT_FALSE(IoErrorPending());
  }
}

// The environment block as LocateOnPath reads it: the entries, the empty
// text, the count 1 and the program's own file name.
void WriteEnvironment(const std::vector<std::string>& entries, const std::string& own_name) {
  machine::Arena& mem = Machine().Memory();
  // The same word of the prefix that the search reads, so the block lands where the search will
  // look.
  Word env = mem.ReadWord(PrefixSegment(), 0x2C);
  std::string block;
  for (const std::string& e : entries) block += e + '\0';
  // This zero and the one closing the last entry form the pair that marks the end. With the single
  // entry "A=1" the pair is at 3, the empty text at 4, the count at 5 and 6, and the own name at
  // 7, three past the empty text.
  block += '\0';
  // The length 2 is needed: without it the string would end before the count's zero byte.
  block += std::string("\x01\x00", 2) + own_name + '\0';
  for (std::size_t i = 0; i < block.size(); ++i) mem.WriteByte(env, static_cast<Word>(i), Byte(block[i]));
}

TEST(LocateOnPathTest, SearchesTheOwnDirectoryThenPathNeverTheCurrentOne) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;  // after COMSPEC
    std::vector<std::string> files;    // host files below the drives; "!" first: read-only, "~": no program
    bool found;
    // Also checked when nothing is found; then it is the bare name.
    std::string full_name;
    machine::Byte dos_major = 5;
    char drive = 'C';  // current drive during the search
    std::string own_name = "C:\\TOOLS\\PROG.EXE";
  };
  // 303 characters, more than the 255 a text holds.
  const std::string long_element = "C:\\" + std::string(300, 'L');
  // The long rows depend on exact lengths. With 60 letters the candidate has 3 + 60 + 1 + 9 = 73
  // characters, over the 63 a start takes but within the 79 of an open. With 70 it has 83, and its
  // first 79 end in "PKPAK", a file that is really there, so a cut name would reach the wrong
  // program. With 55 the own name has 67 characters and is read whole, yet the candidate made from
  // its directory has 68 and is passed over.
  const std::vector<Case> cases = {
      {"the current directory is not searched",
       {"PATH=C:\\BIN"},
       {"C/WORK/PKPAK.EXE", "C/BIN/PKPAK.EXE"},
       true,
       "C:\\BIN\\PKPAK.EXE"},
      {"nor is it found in the current directory alone", {"PATH="}, {"C/WORK/PKPAK.EXE"}, false, "PKPAK.EXE"},
      {"empty elements are skipped", {"PATH=;;C:\\BIN;"}, {"C/BIN/PKPAK.EXE"}, true, "C:\\BIN\\PKPAK.EXE"},
      {"an element ending in a backslash", {"PATH=C:\\BIN\\"}, {"C/BIN/PKPAK.EXE"}, true, "C:\\BIN\\PKPAK.EXE"},
      {"a bare drive is its current directory", {"PATH=C:"}, {"C/WORK/PKPAK.EXE"}, true, "C:PKPAK.EXE", 5, 'D'},
      {"the own directory comes before PATH",
       {"PATH=C:\\BIN"},
       {"C/TOOLS/PKPAK.EXE", "C/BIN/PKPAK.EXE"},
       true,
       "C:\\TOOLS\\PKPAK.EXE"},
      {"DOS 2.x leaves the own directory out",
       {"PATH=C:\\BIN"},
       {"C/TOOLS/PKPAK.EXE", "C/BIN/PKPAK.EXE"},
       true,
       "C:\\BIN\\PKPAK.EXE",
       2},
      {"DOS 2.x finds nothing in the own directory alone", {"PATH="}, {"C/TOOLS/PKPAK.EXE"}, false, "PKPAK.EXE", 2},
      {"missing drives and directories on PATH are passed over",
       {"PATH=Q:\\X;C:\\NOSUCH;D:\\TOOLS"},
       {"D/TOOLS/PKPAK.EXE"},
       true,
       "D:\\TOOLS\\PKPAK.EXE"},
      {"a read-only copy on PATH counts as absent",
       {"PATH=C:\\RO;C:\\BIN"},
       {"!C/RO/PKPAK.EXE", "C/BIN/PKPAK.EXE"},
       true,
       "C:\\BIN\\PKPAK.EXE"},
      {"a copy the host cannot start counts as absent",
       {"PATH=C:\\DOS;C:\\BIN"},
       {"~C/TOOLS/PKPAK.EXE", "~C/DOS/PKPAK.EXE", "C/BIN/PKPAK.EXE"},
       true,
       "C:\\BIN\\PKPAK.EXE"},
      {"PATH= inside another entry is no PATH",
       {"XPATH=C:\\BIN", "A=PATH=C:\\BIN"},
       {"C/BIN/PKPAK.EXE"},
       false,
       "PKPAK.EXE"},
      {"PATH after other entries", {"A=1", "PATH=C:\\BIN"}, {"C/BIN/PKPAK.EXE"}, true, "C:\\BIN\\PKPAK.EXE"},
      {"an element too long for a text is skipped",
       {"PATH=" + long_element + ";C:\\BIN"},
       {"C/BIN/PKPAK.EXE"},
       true,
       "C:\\BIN\\PKPAK.EXE"},
      // A name over 63 characters cannot be started, and one over 79 would
      // be opened cut: such candidates are passed over, not taken.
      {"a PATH candidate too long to start is passed over",
       {"PATH=C:\\" + std::string(60, 'S') + ";C:\\BIN"},
       {"C/" + std::string(60, 'S') + "/PKPAK.EXE", "C/BIN/PKPAK.EXE"},
       true,
       "C:\\BIN\\PKPAK.EXE"},
      {"a PATH candidate that would be opened cut is passed over",
       {"PATH=C:\\" + std::string(70, 'O') + ";C:\\BIN"},
       {"C/" + std::string(70, 'O') + "/PKPAK", "C/BIN/PKPAK.EXE"},
       true,
       "C:\\BIN\\PKPAK.EXE"},
      {"an own directory too long to start is passed over",
       {"PATH=C:\\BIN"},
       {"C/" + std::string(55, 'W') + "/PKPAK.EXE", "C/BIN/PKPAK.EXE"},
       true,
       "C:\\BIN\\PKPAK.EXE",
       5,
       'C',
       "C:\\" + std::string(55, 'W') + "\\PROG.EXE"},
      {"not found anywhere gives the name back", {"PATH=C:\\BIN;D:\\"}, {"C/OTHER/PKPAK.EXE"}, false, "PKPAK.EXE"},
      {"an own name without its end in 100 bytes is passed over",
       {},
       {"C/TOOLS/PKPAK.EXE"},
       false,
       "PKPAK.EXE",
       5,
       'C',
       "C:\\TOOLS\\" + std::string(100, 'N')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets a new machine, so no file of an earlier row can be found. The long PAD entry
    // makes the environment large enough for the blocks written over it, the largest of which
    // takes about 350 bytes.
    testkit::TestMachine m({.cwd = "WORK", .version_major = c.dos_major, .env = {"PAD=" + std::string(1000, 'p')}});
    UseMachine(&m.dos());
    StartRuntime();
    // An entry in front means the walk must step over at least one text before it can meet PATH=.
    std::vector<std::string> entries = {"COMSPEC=C:\\ARCSH"};
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    WriteEnvironment(entries, c.own_name);
    for (const std::string& f : c.files) {
      // The mark is not part of the path and is cut off before the file is written.
      bool read_only = f.front() == '!';
      bool program = f.front() != '~';
      PutFile(m, read_only || !program ? f.substr(1) : f, read_only, program);
    }
    // With D: current, "C:PKPAK.EXE" is found only if the name is resolved against the current
    // directory of C:.
    if (c.drive != 'C') SelectDriveLetter(c.drive);

    // A value that is neither result shows that the search sets the name on failure too.
    Text255 full = "garbage";
    EXPECT_EQ(LocateOnPath("PKPAK.EXE", &full), c.found);
    EXPECT_EQ(full, c.full_name);
    EXPECT_FALSE(IoErrorPending());
  }
}

TEST(LocateOnPathTest, AnEmptyListStillEndsInTheOwnName) {
  testkit::TestMachine m({.cwd = "WORK"});
  UseMachine(&m.dos());
  StartRuntime();
  // The block starts with bytes 0, 1, 0 and then the name, so no pair of zeros marks the end. The
  // zero at offset 0 must be recognised by itself, which puts the own name at 3.
  WriteEnvironment({}, "C:\\TOOLS\\PROG.EXE");
  PutFile(m, "C/TOOLS/PKARC.EXE");
  Text255 full;
  EXPECT_TRUE(LocateOnPath("PKARC.EXE", &full));
  EXPECT_EQ(full, "C:\\TOOLS\\PKARC.EXE");
}

}  // namespace
}  // namespace support
