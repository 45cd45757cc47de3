#include "machine/host_files.h"

#include <fcntl.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/dos_stamp.h"
#include "machine/unique_fd.h"
#include "tests/testkit/host_state.h"
#include "tests/testkit/test_machine.h"

namespace machine {
namespace {

namespace fs = std::filesystem;
using testkit::ReadHostFile;
using testkit::WriteHostFile;

// Drives C: and D: on folders of a temporary folder; started in C:'s root.
class HostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (char d : {'C', 'D'}) {
      fs::create_directory(tmp_.Join(std::string(1, d)));
      config_.drive_roots[d - 'A'] = tmp_.Join(std::string(1, d));
    }
    config_.host_cwd = config_.drive_roots[2];
    Reboot();
  }

  void Reboot() { files_ = std::make_unique<HostFiles>(config_); }

  // Host path of rel on drive C (or the drive given).
  std::string Host(std::string_view rel, char drive = 'C') const {
    return config_.drive_roots[drive - 'A'] + "/" + std::string(rel);
  }
  void Touch(std::string_view rel, std::string_view content = "x", char drive = 'C') {
    fs::create_directories(fs::path(Host(rel, drive)).parent_path());
    WriteHostFile(Host(rel, drive), content);
  }
  void Mkdir(std::string_view rel) { fs::create_directories(Host(rel)); }

  // All names a search gives, in order.
  std::vector<std::string> Find(std::string_view pattern, Word attr = 0x3F) {
    std::vector<std::string> out;
    SearchRecord rec;
    for (Word err = files_->FindFirst(pattern, attr, &rec); err == kOk; err = files_->FindNext(&rec)) {
      out.push_back(rec.name);
    }
    return out;
  }

  Word OpenErr(std::string_view path, Byte mode = kOpenRead) {
    Word h = 0;
    Word err = files_->Open(path, mode, &h);
    if (err == kOk) files_->Close(h);
    return err;
  }

  std::string HostOf(std::string_view dos) {
    std::string host;
    EXPECT_EQ(files_->HostPath(dos, &host), kOk) << dos;
    return host;
  }

  // The raw user.DOSATTRIB value, or "-" when there is none.
  static std::string Xattr(const std::string& path) {
    char buf[64];
    ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", buf, sizeof buf);
    return n < 0 ? "-" : std::string(buf, static_cast<std::size_t>(n));
  }
  static bool SetXattr(const std::string& path, std::string_view value) {
    return setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
  }

  Word Attr(std::string_view path) {
    Word a = 0xFFFF;
    EXPECT_EQ(files_->GetAttributes(path, &a), kOk) << path;
    return a;
  }

  testkit::TempDir tmp_;
  BootConfig config_;
  std::unique_ptr<HostFiles> files_;
};

// --- Path resolution -----------------------------------------------------------

TEST_F(HostFilesTest, ExactNameFirstThenAnyCase) {
  Touch("Arcs/Mixed.Arc");
  Touch("Arcs/dup.arc");
  Touch("Arcs/DUP.ARC");
  EXPECT_EQ(HostOf("C:\\ARCS\\MIXED.ARC"), Host("Arcs/Mixed.Arc"));
  EXPECT_EQ(HostOf("\\arcs\\mixed.arc"), Host("Arcs/Mixed.Arc"));
  EXPECT_EQ(HostOf("\\Arcs\\dup.arc"), Host("Arcs/dup.arc"));
  EXPECT_EQ(HostOf("\\Arcs\\DUP.ARC"), Host("Arcs/DUP.ARC"));
  EXPECT_EQ(HostOf("\\Arcs\\Dup.Arc"), Host("Arcs/DUP.ARC"));  // the smallest by bytes of several
  EXPECT_EQ(OpenErr("arcs\\mixed.ARC"), kOk);
  // A missing last name stays as written; a missing directory is error 3.
  EXPECT_EQ(HostOf("\\arcs\\new.Arc"), Host("Arcs/new.Arc"));
  EXPECT_EQ(OpenErr("\\arcs\\new.arc"), kFileNotFound);
  EXPECT_EQ(OpenErr("\\nodir\\new.arc"), kPathNotFound);
  EXPECT_EQ(OpenErr("\\arcs\\Mixed.Arc\\x"), kPathNotFound);  // a file used as a directory
}

TEST_F(HostFilesTest, IndexSeesRenameWithinTheSameSecond) {
  Touch("Old.Txt");
  EXPECT_EQ(OpenErr("OLD.TXT"), kOk);  // builds the index of the root
  struct stat before;
  ASSERT_EQ(stat(Host("").c_str(), &before), 0);
  ASSERT_EQ(rename(Host("Old.Txt").c_str(), Host("New.Txt").c_str()), 0);
  // Same second, same size: only the nanoseconds tell the change.
  timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
  times[1].tv_nsec = (before.st_mtim.tv_nsec + 1) % 1000000000;
  ASSERT_EQ(utimensat(AT_FDCWD, Host("").c_str(), times, 0), 0);
  EXPECT_EQ(OpenErr("NEW.TXT"), kOk);
  EXPECT_EQ(OpenErr("OLD.TXT"), kFileNotFound);
}

TEST_F(HostFilesTest, DotsAndRootBound) {
  Touch("A/B/F.TXT");
  Touch("TOP.TXT");
  EXPECT_EQ(HostOf("\\..\\..\\TOP.TXT"), Host("TOP.TXT"));
  EXPECT_EQ(HostOf("\\A\\.\\B\\..\\B\\F.TXT"), Host("A/B/F.TXT"));
  ASSERT_EQ(files_->ChangeDir("\\A\\B"), kOk);
  EXPECT_EQ(HostOf("..\\..\\..\\TOP.TXT"), Host("TOP.TXT"));
  EXPECT_EQ(files_->ChangeDir(".."), kOk);
  std::string cwd;
  files_->GetCurrentDir(0, &cwd);
  EXPECT_EQ(cwd, "A");
  EXPECT_EQ(files_->ChangeDir("..\\.."), kOk);
  files_->GetCurrentDir(0, &cwd);
  EXPECT_EQ(cwd, "");
}

TEST_F(HostFilesTest, NamesDosCannotSeeOrSpell) {
  for (const char* name : {"a b.arc", "x+y.arc", "semi;.arc", "br[1].arc"}) Touch(name);
  Touch("SUB/X.ARC");
  Touch("OK.ARC");
  EXPECT_EQ(Find("*.*"), (std::vector<std::string>{"OK.ARC", "SUB"}));
  EXPECT_EQ(OpenErr("a b.arc"), kFileNotFound);
  EXPECT_EQ(OpenErr("x+y.arc"), kFileNotFound);
  // "/" is no separator: such a name is simply not found.
  EXPECT_EQ(OpenErr("SUB/X.ARC"), kFileNotFound);
  EXPECT_TRUE(Find("SUB/*.ARC").empty());
  std::string host;
  EXPECT_EQ(files_->HostPath("SUB/X.ARC", &host), kFileNotFound);
  Word h;
  EXPECT_EQ(files_->Create("SUB/Y.ARC", 0, &h), kPathNotFound);
  EXPECT_FALSE(fs::exists(Host("SUB/Y.ARC")));
  // Wildcards in a directory part are not found either.
  SearchRecord rec;
  EXPECT_EQ(files_->FindFirst("S*\\*.ARC", 0x3F, &rec), kPathNotFound);
  EXPECT_EQ(files_->FindFirst("SU?\\X.ARC", 0x3F, &rec), kPathNotFound);
  EXPECT_EQ(OpenErr("S*\\X.ARC"), kPathNotFound);
  // Empty names.
  EXPECT_EQ(OpenErr("SUB\\\\X.ARC"), kPathNotFound);
  EXPECT_EQ(files_->ChangeDir("SUB\\"), kPathNotFound);
  EXPECT_EQ(OpenErr(""), kPathNotFound);
}

// The names DOS cannot show are told apart, by host path, for a program to
// say what it passed over: those that match the pattern in any case, folders
// too, sorted by bytes; DOS itself still sees none of them.
TEST_F(HostFilesTest, HiddenHostNamesOfASearch) {
  for (const char* name : {"with space.arc", "bell\a.ARC", "br[1].Arc", "a b.txt", "OK.ARC"}) Touch(name);
  Touch("SUB/in sub.arc");
  Mkdir("Upload Queue.ARC");
  struct Case {
    const char* pattern;
    std::vector<std::string> hidden;
  } cases[] = {
      {"*.ARC", {Host("Upload Queue.ARC"), Host("bell\a.ARC"), Host("br[1].Arc"), Host("with space.arc")}},
      {"C:\\W*.ARC", {Host("with space.arc")}},
      {"sub\\*.arc", {Host("SUB/in sub.arc")}},
      {"*.*", {Host("Upload Queue.ARC"), Host("a b.txt"), Host("bell\a.ARC"), Host("br[1].Arc"),
               Host("with space.arc")}},
      {"OK.ARC", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> hidden{"stale"};
    EXPECT_EQ(files_->HiddenHostNames(c.pattern, false, &hidden), kOk) << c.pattern;
    EXPECT_EQ(hidden, c.hidden) << c.pattern;
  }
  std::vector<std::string> hidden;
  EXPECT_EQ(files_->HiddenHostNames("NOSUCH\\*.ARC", false, &hidden), kPathNotFound);
  EXPECT_EQ(Find("*.ARC"), (std::vector<std::string>{"OK.ARC"}));
  EXPECT_EQ(OpenErr("with space.arc"), kFileNotFound);
}

TEST_F(HostFilesTest, DrivesAndTheirCurrentDirectories) {
  Touch("SUB/ON_D.TXT", "d", 'D');
  EXPECT_EQ(files_->GetDefaultDrive(), 2);
  ASSERT_EQ(files_->ChangeDir("D:\\sub"), kOk);
  EXPECT_EQ(files_->GetDefaultDrive(), 2);  // changing D's directory does not select D
  std::string cwd;
  ASSERT_EQ(files_->GetCurrentDir(4, &cwd), kOk);
  EXPECT_EQ(cwd, "SUB");  // in the case of the host name
  EXPECT_EQ(HostOf("D:on_d.txt"), Host("SUB/ON_D.TXT", 'D'));
  EXPECT_EQ(OpenErr("ON_D.TXT"), kFileNotFound);  // C: is still current
  EXPECT_EQ(files_->SelectDrive(3), 26);
  EXPECT_EQ(files_->GetDefaultDrive(), 3);
  EXPECT_EQ(OpenErr("ON_D.TXT"), kOk);
  EXPECT_EQ(files_->HostCurrentDir(), Host("SUB", 'D'));
  // Unmapped drive Q: 15 where a service takes a drive, 3 for a path on it.
  files_->SelectDrive(16);
  EXPECT_EQ(files_->GetDefaultDrive(), 3);
  EXPECT_EQ(files_->GetCurrentDir(17, &cwd), kInvalidDrive);
  DiskFree info;
  EXPECT_EQ(files_->GetDiskFree(17, &info), kInvalidDrive);
  EXPECT_EQ(OpenErr("Q:\\X.TXT"), kPathNotFound);
  EXPECT_EQ(files_->ChangeDir("Q:\\"), kPathNotFound);
  EXPECT_EQ(files_->Rename("C:\\X", "D:\\X"), kFileNotFound);
  Touch("X");
  EXPECT_EQ(files_->Rename("C:\\X", "D:\\X"), kNotSameDevice);
}

TEST_F(HostFilesTest, HostRootAsADrive) {
  config_.drive_roots[25] = "/";
  Reboot();
  EXPECT_EQ(HostOf("Z:\\"), "/");
  EXPECT_EQ(HostOf("Z:\\TMP\\..\\..\\tmp"), "/tmp");
  std::vector<std::string> root = Find("Z:\\*.*");
  EXPECT_TRUE(std::find(root.begin(), root.end(), "tmp") != root.end());
  EXPECT_TRUE(std::find(root.begin(), root.end(), "..") == root.end());
  std::vector<std::string> tmp = Find("Z:\\tmp\\*.*");
  ASSERT_GE(tmp.size(), 2u);
  EXPECT_EQ(tmp[0], ".");
  EXPECT_EQ(tmp[1], "..");
}

TEST_F(HostFilesTest, StartsInTheDirectoryOfTheWorkingDirectoryOnTheLongestRoot) {
  Mkdir("Work/Deep");
  config_.drive_roots[4] = Host("Work");  // E: is C:\Work
  config_.host_cwd = Host("Work/Deep");
  Reboot();
  EXPECT_EQ(files_->GetDefaultDrive(), 4);
  std::string cwd;
  files_->GetCurrentDir(0, &cwd);
  EXPECT_EQ(cwd, "Deep");
  files_->GetCurrentDir(3, &cwd);
  EXPECT_EQ(cwd, "");  // other drives start at their root
}

TEST_F(HostFilesTest, CurrentDirectoryKeepsHostCaseAndSixtyFourCharacters) {
  Mkdir("Arcs/Sub");
  ASSERT_EQ(files_->ChangeDir("arcs\\SUB"), kOk);
  std::string cwd;
  files_->GetCurrentDir(0, &cwd);
  EXPECT_EQ(cwd, "Arcs\\Sub");

  std::string dos = "\\" + std::string(31, 'A') + "\\" + std::string(32, 'B');  // 64 after "C:\"
  Mkdir(std::string(31, 'A') + "/" + std::string(32, 'B') + "/C");
  ASSERT_EQ(files_->ChangeDir(dos), kOk);
  EXPECT_EQ(files_->ChangeDir("C"), kPathNotFound);  // 66 characters
  files_->GetCurrentDir(0, &cwd);
  EXPECT_EQ(cwd.size(), 64u);
  EXPECT_EQ(OpenErr("C"), kAccessDenied);  // deeper names still resolve
}

TEST_F(HostFilesTest, CreatedNamesAreUpperCaseExistingKeepTheirs) {
  Word h;
  ASSERT_EQ(files_->Create("\\arcstodo.$$$", 0, &h), kOk);
  files_->Close(h);
  EXPECT_TRUE(fs::exists(Host("ARCSTODO.$$$")));
  EXPECT_FALSE(fs::exists(Host("arcstodo.$$$")));
  Touch("Keep.txt", "old");
  ASSERT_EQ(files_->Create("KEEP.TXT", 0, &h), kOk);  // truncates the existing file
  files_->Close(h);
  EXPECT_EQ(ReadHostFile(Host("Keep.txt")), "");
  EXPECT_FALSE(fs::exists(Host("KEEP.TXT")));
  ASSERT_EQ(files_->MakeDir("\\temp.$$$"), kOk);
  EXPECT_TRUE(fs::is_directory(Host("TEMP.$$$")));
  ASSERT_EQ(files_->Rename("keep.txt", "temp.$$$\\moved.txt"), kOk);
  EXPECT_TRUE(fs::exists(Host("TEMP.$$$/MOVED.TXT")));
  EXPECT_EQ(files_->Rename("TEMP.$$$\\moved.txt", "TEMP.$$$\\Moved.Txt"), kOk);  // same name: nothing to do
}

// Create new (5Bh) opens only what it made: a name taken in any case, by a
// file, a directory or a symlink, is refused with kFileExists and left as it is.
TEST_F(HostFilesTest, CreateNewMakesANewFileOrNothing) {
  Touch("Keep.txt", "old");
  Mkdir("DIR");
  fs::create_symlink("Keep.txt", Host("LINK"));
  fs::create_symlink("NONE", Host("DANGLE"));
  for (const char* name : {"KEEP.TXT", "keep.txt", "dir", "LINK", "DANGLE"}) {
    Word h = 0;
    EXPECT_EQ(files_->CreateNew(name, 0, &h), kFileExists) << name;
  }
  EXPECT_EQ(ReadHostFile(Host("Keep.txt")), "old");
  EXPECT_FALSE(fs::exists(Host("NONE")));
  Word h = 0, done = 0;
  ASSERT_EQ(files_->CreateNew("dir\\new.txt", 0, &h), kOk);
  EXPECT_EQ(files_->Write(h, "new", 3, &done), kOk);
  EXPECT_EQ(files_->Close(h), kOk);
  EXPECT_EQ(ReadHostFile(Host("DIR/NEW.TXT")), "new");
  EXPECT_EQ(Attr("dir\\new.txt"), kAttrArchive);
  EXPECT_EQ(files_->CreateNew("NODIR\\NEW.TXT", 0, &h), kPathNotFound);
}

// --- Directory search ----------------------------------------------------------

TEST_F(HostFilesTest, SearchOrderDotsAndRecord) {
  Mkdir("D/sub");
  Touch("D/b.arc", "12345");
  Touch("D/B.ARC");
  Touch("D/a.arc");
  Touch("D/Z.TXT");
  EXPECT_EQ(Find("\\D\\*.ARC"), (std::vector<std::string>{"B.ARC", "a.arc", "b.arc"}));
  EXPECT_EQ(Find("\\D\\*.*"), (std::vector<std::string>{".", "..", "B.ARC", "Z.TXT", "a.arc", "b.arc", "sub"}));
  EXPECT_EQ(Find("\\D\\*.*", 0), (std::vector<std::string>{"B.ARC", "Z.TXT", "a.arc", "b.arc"}));
  EXPECT_EQ(Find("\\*.*"), (std::vector<std::string>{"D"}));  // no dots in a root
  EXPECT_EQ(Find("\\D\\S*"), (std::vector<std::string>{"sub"}));

  ASSERT_EQ(files_->ChangeDir("D"), kOk);
  struct stat st;
  ASSERT_EQ(stat(Host("D/b.arc").c_str(), &st), 0);
  SearchRecord rec;
  ASSERT_EQ(files_->FindFirst("B.ARC", 0, &rec), kOk);  // no wildcard: the names equal but for case
  EXPECT_EQ(rec.name, "B.ARC");
  ASSERT_EQ(files_->FindNext(&rec), kOk);
  EXPECT_EQ(rec.name, "b.arc");
  EXPECT_EQ(rec.size, 5u);
  EXPECT_EQ(rec.attr, kAttrArchive);
  EXPECT_EQ(rec.stamp, StampFromTime(st.st_mtime));
  EXPECT_EQ(files_->FindNext(&rec), kNoMoreFiles);
  EXPECT_EQ(rec.search_id, 0u);
  EXPECT_EQ(files_->FindNext(&rec), kNoMoreFiles);
}

TEST_F(HostFilesTest, SearchErrors) {
  Touch("A.ARC");
  SearchRecord rec;
  EXPECT_EQ(files_->FindFirst("*.ZIP", 0, &rec), kNoMoreFiles);
  EXPECT_EQ(files_->FindFirst("\\NODIR\\*.*", 0, &rec), kPathNotFound);
  EXPECT_EQ(files_->FindFirst("A.ARC\\*.*", 0, &rec), kPathNotFound);
  EXPECT_EQ(files_->FindFirst("Q:*.*", 0, &rec), kPathNotFound);
  EXPECT_EQ(files_->FindFirst("C:*.ARC", 0, &rec), kOk);
  EXPECT_EQ(rec.name, "A.ARC");
}

TEST_F(HostFilesTest, SearchAttributeFilter) {
  Touch("NORMAL");
  Touch("RDONLY");
  chmod(Host("RDONLY").c_str(), 0444);
  Touch("HIDDEN");
  Touch("SYSTEM");
  Touch(".dotfile");
  Mkdir("DIR");
  if (!SetXattr(Host("HIDDEN"), "0x22") || !SetXattr(Host("SYSTEM"), "0x4")) GTEST_SKIP() << "no user xattrs";
  EXPECT_EQ(Find("*.*", 0), (std::vector<std::string>{"NORMAL", "RDONLY"}));
  EXPECT_EQ(Find("*.*", kAttrHidden), (std::vector<std::string>{".dotfile", "HIDDEN", "NORMAL", "RDONLY"}));
  EXPECT_EQ(Find("*.*", kAttrSystem), (std::vector<std::string>{"NORMAL", "RDONLY", "SYSTEM"}));
  EXPECT_EQ(Find("*.*", kAttrDirectory), (std::vector<std::string>{"DIR", "NORMAL", "RDONLY"}));
  EXPECT_EQ(Find("*.*", kAttrVolume), (std::vector<std::string>{"NORMAL", "RDONLY"}));  // no labels exist
  EXPECT_EQ(Find("*.*", 0x3F).size(), 6u);
}

TEST_F(HostFilesTest, SnapshotStaysWhileTheDirectoryChanges) {
  for (const char* n : {"A1.ARC", "A2.ARC", "A3.ARC", "A4.ARC"}) Touch(n);
  SearchRecord rec;
  ASSERT_EQ(files_->FindFirst("A*.ARC", 0, &rec), kOk);
  EXPECT_EQ(rec.name, "A1.ARC");
  Touch("A0.ARC");                     // new: not part of the snapshot
  Touch("A5.ARC");
  fs::remove(Host("A3.ARC"));          // gone: passed over
  ASSERT_EQ(rename(Host("A2.ARC").c_str(), Host("B2.ARC").c_str()), 0);
  ASSERT_EQ(files_->FindNext(&rec), kOk);
  EXPECT_EQ(rec.name, "A4.ARC");
  EXPECT_EQ(files_->FindNext(&rec), kNoMoreFiles);

  // Starting again on the same record drops the old snapshot and begins anew.
  ASSERT_EQ(files_->FindFirst("A*.ARC", 0, &rec), kOk);
  DWord first = rec.search_id;
  ASSERT_EQ(files_->FindFirst("A*.ARC", 0, &rec), kOk);
  EXPECT_NE(rec.search_id, first);
  EXPECT_EQ(rec.name, "A0.ARC");
  SearchRecord stale;
  stale.search_id = first;
  EXPECT_EQ(files_->FindNext(&stale), kNoMoreFiles);
}

// --- Attributes ----------------------------------------------------------------

TEST_F(HostFilesTest, AttributeDefaultsAndStoredForms) {
  Touch("PLAIN");
  Touch(".dot");
  Mkdir("DIR");
  Mkdir(".dotdir");
  EXPECT_EQ(Attr("PLAIN"), kAttrArchive);
  EXPECT_EQ(Attr(".dot"), kAttrArchive | kAttrHidden);
  EXPECT_EQ(Attr("DIR"), kAttrDirectory);
  EXPECT_EQ(Attr(".dotdir"), kAttrDirectory | kAttrHidden);
  EXPECT_EQ(Attr("\\"), kAttrDirectory);
  Word a;
  EXPECT_EQ(files_->GetAttributes("MISSING", &a), kFileNotFound);

  using namespace std::string_view_literals;
  if (!SetXattr(Host("PLAIN"), "0x6")) GTEST_SKIP() << "no user xattrs";
  EXPECT_EQ(Attr("PLAIN"), kAttrHidden | kAttrSystem);
  SetXattr(Host("PLAIN"), "0x2\0"sv);  // with a NUL, as some writers store it
  EXPECT_EQ(Attr("PLAIN"), kAttrHidden);
  SetXattr(Host("PLAIN"), "\x01\x00\x04\x00"sv);  // another writer's binary form: absent
  EXPECT_EQ(Attr("PLAIN"), kAttrArchive);
  SetXattr(Host(".dot"), "0x0");  // stored bits win over the dot rule
  EXPECT_EQ(Attr(".dot"), 0);
  SetXattr(Host("PLAIN"), "0x30");  // a stored directory bit makes no directory
  EXPECT_EQ(Attr("PLAIN"), kAttrArchive);
}

TEST_F(HostFilesTest, SetAttributesStoresHexAndTheWriteBit) {
  Touch("F");
  Mkdir("DIR");
  if (!SetXattr(Host("F"), "0x20")) GTEST_SKIP() << "no user xattrs";
  ASSERT_EQ(files_->SetAttributes("F", kAttrHidden | kAttrSystem | kAttrReadOnly), kOk);
  EXPECT_EQ(Xattr(Host("F")), "0x6");
  struct stat st;
  ASSERT_EQ(stat(Host("F").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(Attr("F"), kAttrHidden | kAttrSystem | kAttrReadOnly);
  ASSERT_EQ(files_->SetAttributes("F", kAttrArchive), kOk);
  EXPECT_EQ(Xattr(Host("F")), "0x20");
  EXPECT_NE(fs::status(Host("F")).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(Attr("F"), kAttrArchive);
  // Directories are never made read-only on the host.
  ASSERT_EQ(files_->SetAttributes("DIR", kAttrReadOnly | kAttrDirectory), kOk);
  EXPECT_NE(fs::status(Host("DIR")).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(Attr("DIR"), kAttrReadOnly | kAttrDirectory);
  EXPECT_EQ(files_->SetAttributes("F", kAttrVolume), kAccessDenied);
  EXPECT_EQ(files_->SetAttributes("F", kAttrDirectory), kAccessDenied);
  // Without a stored value and no change, nothing is written.
  Touch("G");
  ASSERT_EQ(files_->SetAttributes("G", kAttrArchive), kOk);
  EXPECT_EQ(Xattr(Host("G")), "-");
}

TEST_F(HostFilesTest, ReadOnlyIsEnforcedEvenForRoot) {
  Touch("RO.ARC", "keep");
  Touch("OTHER");
  ASSERT_EQ(files_->SetAttributes("RO.ARC", kAttrReadOnly), kOk);
  Word h;
  EXPECT_EQ(files_->Open("RO.ARC", kOpenReadWrite, &h), kAccessDenied);
  EXPECT_EQ(files_->Open("RO.ARC", kOpenWrite, &h), kAccessDenied);
  EXPECT_EQ(files_->Create("RO.ARC", 0, &h), kAccessDenied);
  EXPECT_EQ(files_->Delete("RO.ARC"), kAccessDenied);
  EXPECT_EQ(files_->Rename("OTHER", "RO.ARC"), kAccessDenied);
  EXPECT_EQ(files_->Rename("OTHER", "ro.arc"), kAccessDenied);
  EXPECT_EQ(ReadHostFile(Host("RO.ARC")), "keep");
  ASSERT_EQ(files_->Open("RO.ARC", kOpenRead, &h), kOk);
  files_->Close(h);
}

TEST_F(HostFilesTest, CreateAndWriteSetTheArchiveBit) {
  Touch("OLD");
  if (!SetXattr(Host("OLD"), "0x0")) GTEST_SKIP() << "no user xattrs";
  Word h, done;
  ASSERT_EQ(files_->Open("OLD", kOpenReadWrite, &h), kOk);
  char buf[4];
  ASSERT_EQ(files_->Read(h, buf, 4, &done), kOk);
  EXPECT_EQ(Xattr(Host("OLD")), "0x0");  // reading changes nothing
  ASSERT_EQ(files_->Write(h, "y", 1, &done), kOk);
  EXPECT_EQ(Xattr(Host("OLD")), "0x20");
  files_->Close(h);

  SetXattr(Host("OLD"), "0x2");
  ASSERT_EQ(files_->Create("OLD", kAttrSystem, &h), kOk);
  EXPECT_EQ(Xattr(Host("OLD")), "0x24");
  files_->Close(h);
  ASSERT_EQ(files_->Create("NEW", kAttrReadOnly, &h), kOk);
  EXPECT_EQ(files_->Write(h, "abc", 3, &done), kOk);  // the creating handle may still write
  EXPECT_EQ(done, 3);
  files_->Close(h);
  EXPECT_EQ(Attr("NEW"), kAttrArchive | kAttrReadOnly);
}

// --- Files, handles and errors -------------------------------------------------

TEST_F(HostFilesTest, ReadWriteSeekTruncate) {
  Word h, done;
  ASSERT_EQ(files_->Create("DATA", 0, &h), kOk);
  EXPECT_GE(h, HostFiles::kFirstFreeHandle);
  ASSERT_EQ(files_->Write(h, "hello world", 11, &done), kOk);
  EXPECT_EQ(done, 11);
  DWord pos;
  ASSERT_EQ(files_->Seek(h, kSeekSet, 5, &pos), kOk);
  EXPECT_EQ(pos, 5u);
  ASSERT_EQ(files_->Write(h, nullptr, 0, &done), kOk);  // count 0 truncates here
  ASSERT_EQ(files_->Seek(h, kSeekEnd, -2, &pos), kOk);
  EXPECT_EQ(pos, 3u);
  char buf[16] = {};
  ASSERT_EQ(files_->Read(h, buf, 16, &done), kOk);
  EXPECT_EQ(std::string(buf, done), "lo");
  ASSERT_EQ(files_->Read(h, buf, 16, &done), kOk);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(files_->Seek(h, 3, 0, &pos), kInvalidFunction);
  EXPECT_EQ(files_->Seek(h, kSeekCur, -100, &pos), kInvalidFunction);
  ASSERT_EQ(files_->Seek(h, kSeekSet, -1, &pos), kOk);  // from the start the offset is unsigned
  EXPECT_EQ(pos, 0xFFFFFFFFu);
  EXPECT_EQ(files_->Close(h), kOk);
  EXPECT_EQ(ReadHostFile(Host("DATA")), "hello");
  EXPECT_EQ(files_->Close(h), kInvalidHandle);
  EXPECT_EQ(files_->Read(h, buf, 1, &done), kInvalidHandle);
  EXPECT_EQ(files_->Close(40), kInvalidHandle);

  ASSERT_EQ(files_->Open("DATA", kOpenRead, &h), kOk);
  EXPECT_EQ(files_->Write(h, "x", 1, &done), kAccessDenied);
  files_->Close(h);
  ASSERT_EQ(files_->Open("DATA", kOpenWrite, &h), kOk);
  EXPECT_EQ(files_->Read(h, buf, 1, &done), kAccessDenied);
  files_->Close(h);
}

// DOS positions are unsigned double words: every one to 4 GiB - 1 is
// reached from every origin (sparse files, so no disk is used), none wraps,
// and a file longer than that is not opened at all.
TEST_F(HostFilesTest, PositionsReachFourGiBMinusOneAndNeverWrap) {
  constexpr DWord kThreeGiB = 0xC000'0000u;
  Touch("BIG");
  ASSERT_EQ(truncate(Host("BIG").c_str(), off_t{kMaxPosition}), 0);
  {
    UniqueFd fd(open(Host("BIG").c_str(), O_WRONLY));
    ASSERT_EQ(pwrite(fd.get(), "3GiB", 4, kThreeGiB), 4);
    ASSERT_EQ(pwrite(fd.get(), "Z", 1, off_t{kMaxPosition} - 1), 1);
  }
  Word h = 0, done = 0;
  ASSERT_EQ(files_->Open("BIG", kOpenReadWrite, &h), kOk);
  struct Move {
    const char* what;
    DWord from;
    Byte origin;
    std::int32_t offset;
    Word error;
    DWord position;  // where the position is afterwards, moved or not
  };
  const Move moves[] = {
      {"the end", 0, kSeekEnd, 0, kOk, kMaxPosition},
      {"the start plus 3 GiB", 0, kSeekSet, static_cast<std::int32_t>(kThreeGiB), kOk, kThreeGiB},
      {"the last position from the start", 0, kSeekSet, -1, kOk, kMaxPosition},
      {"back 2 GiB from 3 GiB", kThreeGiB, kSeekCur, INT32_MIN, kOk, kThreeGiB - 0x8000'0000u},
      {"on 2 GiB from 3 GiB", kThreeGiB, kSeekCur, INT32_MAX, kFileTooLarge, kThreeGiB},
      {"one past the last from the position", kMaxPosition, kSeekCur, 1, kFileTooLarge, kMaxPosition},
      {"one past the end", kThreeGiB, kSeekEnd, 1, kFileTooLarge, kThreeGiB},
      {"before the start from the end", kThreeGiB, kSeekEnd, INT32_MIN, kOk, kMaxPosition - 0x8000'0000u},
      {"before the start", 16, kSeekCur, -17, kInvalidFunction, 16},
  };
  for (const Move& m : moves) {
    DWord pos = 0;
    ASSERT_EQ(files_->Seek(h, kSeekSet, static_cast<std::int32_t>(m.from), &pos), kOk) << m.what;
    EXPECT_EQ(files_->Seek(h, m.origin, m.offset, &pos), m.error) << m.what;
    if (m.error == kOk) {
      EXPECT_EQ(pos, m.position) << m.what;
    }
    ASSERT_EQ(files_->Seek(h, kSeekCur, 0, &pos), kOk) << m.what;
    EXPECT_EQ(pos, m.position) << m.what;
  }
  char buf[8] = {};
  DWord pos = 0;
  ASSERT_EQ(files_->Seek(h, kSeekSet, static_cast<std::int32_t>(kThreeGiB), &pos), kOk);
  ASSERT_EQ(files_->Read(h, buf, 4, &done), kOk);
  EXPECT_EQ(std::string(buf, done), "3GiB");
  ASSERT_EQ(files_->Seek(h, kSeekEnd, -1, &pos), kOk);
  ASSERT_EQ(files_->Read(h, buf, 8, &done), kOk);
  EXPECT_EQ(std::string(buf, done), "Z");
  // A write that would pass the last position puts what fits, as a full disk does.
  ASSERT_EQ(files_->Seek(h, kSeekEnd, -1, &pos), kOk);
  ASSERT_EQ(files_->Write(h, "abcd", 4, &done), kOk);
  EXPECT_EQ(done, 1);
  ASSERT_EQ(files_->Write(h, "e", 1, &done), kOk);
  EXPECT_EQ(done, 0);
  files_->Close(h);
  EXPECT_EQ(fs::file_size(Host("BIG")), kMaxPosition);

  ASSERT_EQ(truncate(Host("BIG").c_str(), off_t{kMaxPosition} + 1), 0);
  for (Byte mode : {kOpenRead, kOpenWrite, kOpenReadWrite}) EXPECT_EQ(OpenErr("BIG", mode), kFileTooLarge) << int{mode};
}

// Open mode 2 holds the host file open for writing only from its first
// write or truncation: until then the file starts as a program elsewhere
// (no "text file busy"), and the position read up to then carries over.
TEST_F(HostFilesTest, ModeTwoTakesHostWriteAccessOnlyAtTheFirstWrite) {
  fs::copy_file("/bin/true", Host("PROG.EXE"));
  const std::string prog = Host("PROG.EXE");
  // How a start of the program by another process ends: its exit status,
  // or 26 when execve met "text file busy".
  auto start = [&] {
    pid_t pid = fork();
    if (pid == 0) {
      execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
      _exit(errno == ETXTBSY ? 26 : 127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  Word h, done;
  ASSERT_EQ(files_->Open("PROG.EXE", kOpenReadWrite, &h), kOk);
  EXPECT_EQ(start(), 0);  // opened, not yet written: it starts
  DWord pos;
  ASSERT_EQ(files_->Seek(h, kSeekEnd, 0, &pos), kOk);
  ASSERT_EQ(files_->Write(h, "", 0, &done), kOk);  // a truncation takes write access too
  EXPECT_EQ(start(), 26);
  EXPECT_EQ(files_->Close(h), kOk);
  EXPECT_EQ(start(), 0);

  Touch("TEXT", "abcdef");
  ASSERT_EQ(files_->Open("TEXT", kOpenReadWrite, &h), kOk);
  char buf[2];
  ASSERT_EQ(files_->Read(h, buf, 2, &done), kOk);
  ASSERT_EQ(files_->Write(h, "XY", 2, &done), kOk);
  EXPECT_EQ(done, 2);
  ASSERT_EQ(files_->Seek(h, kSeekSet, 5, &pos), kOk);
  ASSERT_EQ(files_->Write(h, nullptr, 0, &done), kOk);
  ASSERT_EQ(files_->Seek(h, kSeekSet, 0, &pos), kOk);
  char all[8] = {};
  ASSERT_EQ(files_->Read(h, all, 8, &done), kOk);  // the handle reads what it wrote
  EXPECT_EQ(std::string(all, done), "abXYe");
  EXPECT_EQ(files_->Close(h), kOk);
  EXPECT_EQ(ReadHostFile(Host("TEXT")), "abXYe");
}

TEST_F(HostFilesTest, OpenErrorsAndTheHandleTable) {
  Touch("F");
  Mkdir("DIR");
  Word h;
  EXPECT_EQ(files_->Open("DIR", kOpenReadWrite, &h), kAccessDenied);
  EXPECT_EQ(files_->Open("DIR", kOpenRead, &h), kAccessDenied);
  EXPECT_EQ(files_->Open("MISSING", kOpenReadWrite, &h), kFileNotFound);
  EXPECT_EQ(files_->Open("NODIR\\F", kOpenReadWrite, &h), kPathNotFound);
  EXPECT_EQ(files_->Open("F", 3, &h), kInvalidAccessCode);
  EXPECT_EQ(files_->Create("DIR", 0, &h), kAccessDenied);
  EXPECT_EQ(files_->Create("NODIR\\F", 0, &h), kPathNotFound);
  EXPECT_EQ(files_->Create("V", kAttrVolume, &h), kAccessDenied);

  std::vector<Word> open;
  for (int i = HostFiles::kFirstFreeHandle; i < HostFiles::kHandleCount; ++i) {
    ASSERT_EQ(files_->Open("F", kOpenRead, &h), kOk);
    open.push_back(h);
  }
  EXPECT_EQ(files_->Open("F", kOpenRead, &h), kTooManyOpenFiles);
  EXPECT_EQ(files_->Create("G", 0, &h), kTooManyOpenFiles);
  EXPECT_FALSE(fs::exists(Host("G")));
  files_->Close(open[3]);
  ASSERT_EQ(files_->Open("F", kOpenRead, &h), kOk);
  EXPECT_EQ(h, open[3]);  // the lowest free handle
  for (Word x : open) files_->Close(x);
  EXPECT_EQ(files_->Close(1), kOk);  // predefined handles stay
  Word done;
  EXPECT_EQ(files_->Write(4, "x", 1, &done), kOk);  // PRN takes and drops
  EXPECT_EQ(done, 1);
}

TEST_F(HostFilesTest, DeleteRenameAndDirectories) {
  Touch("F");
  Mkdir("FULL/SUB");
  EXPECT_EQ(files_->Delete("FULL"), kAccessDenied);
  EXPECT_EQ(files_->Delete("NONE"), kFileNotFound);
  EXPECT_EQ(files_->Delete("NODIR\\F"), kPathNotFound);
  EXPECT_EQ(files_->Delete("*.*"), kFileNotFound);
  EXPECT_EQ(files_->RemoveDir("FULL"), kAccessDenied);  // not empty
  EXPECT_EQ(files_->RemoveDir("F"), kPathNotFound);
  EXPECT_EQ(files_->RemoveDir("\\"), kAccessDenied);
  EXPECT_EQ(files_->MakeDir("FULL"), kAccessDenied);
  EXPECT_EQ(files_->MakeDir("NODIR\\X"), kPathNotFound);
  ASSERT_EQ(files_->ChangeDir("FULL\\SUB"), kOk);
  EXPECT_EQ(files_->RemoveDir("\\FULL\\SUB"), kRemoveCurrentDir);
  ASSERT_EQ(files_->ChangeDir("\\"), kOk);
  EXPECT_EQ(files_->RemoveDir("full\\sub"), kOk);
  EXPECT_FALSE(fs::exists(Host("FULL/SUB")));
  EXPECT_EQ(files_->Rename("F", "FULL"), kAccessDenied);  // never onto an existing name
  EXPECT_EQ(files_->Rename("F", "NODIR\\G"), kPathNotFound);
  EXPECT_EQ(files_->Rename("NONE", "G"), kFileNotFound);
  ASSERT_EQ(files_->Rename("f", "full\\g"), kOk);
  EXPECT_TRUE(fs::exists(Host("FULL/G")));
  ASSERT_EQ(files_->Delete("FULL\\G"), kOk);
  EXPECT_FALSE(fs::exists(Host("FULL/G")));
}

// A named pipe among the files is none that DOS could open: opened for
// reading without a writer it would wait for ever (an archiver started on a
// FIFO named X.ARC hung its tool). The alarm only cuts such a wait short.
TEST_F(HostFilesTest, ANamedPipeIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo(Host("PIPE.ARC").c_str(), 0644), 0);
  struct sigaction quiet {}, old {};
  quiet.sa_handler = [](int) {};
  sigaction(SIGALRM, &quiet, &old);
  alarm(2);
  Word h;
  EXPECT_EQ(files_->Open("pipe.arc", kOpenRead, &h), kAccessDenied);
  EXPECT_EQ(files_->Open("pipe.arc", kOpenReadWrite, &h), kAccessDenied);
  EXPECT_EQ(files_->Open("pipe.arc", kOpenWrite, &h), kAccessDenied);
  alarm(0);
  sigaction(SIGALRM, &old, nullptr);
}

TEST_F(HostFilesTest, FullDiskGivesAShortWriteThroughASymlink) {
  config_.drive_roots[25] = "/";
  Reboot();
  ASSERT_EQ(symlink("/dev/full", Host("FULL").c_str()), 0);
  Word h, done = 99;
  EXPECT_EQ(files_->Open("full", kOpenReadWrite, &h), kFileNotFound);  // out of C:, so not there
  ASSERT_EQ(files_->Open("Z:\\DEV\\FULL", kOpenReadWrite, &h), kOk);
  EXPECT_EQ(files_->Write(h, "data", 4, &done), kOk);
  EXPECT_EQ(done, 0);
  files_->Close(h);
}

TEST_F(HostFilesTest, HostRefusingWritesOpensReadOnly) {
  Touch("IMM", "text");
  int fd = open(Host("IMM").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  bool immutable = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (!immutable) {
    close(fd);
    GTEST_SKIP() << "cannot make a file the host refuses to write";
  }
  Word h, done;
  EXPECT_EQ(files_->Open("IMM", kOpenReadWrite, &h), kOk);
  char buf[8];
  EXPECT_EQ(files_->Read(h, buf, 8, &done), kOk);
  EXPECT_EQ(done, 4);
  EXPECT_EQ(files_->Write(h, "x", 1, &done), kAccessDenied);
  EXPECT_EQ(files_->Close(h), kOk);
  EXPECT_EQ(files_->Delete("IMM"), kAccessDenied);
  flags &= ~FS_IMMUTABLE_FL;
  ioctl(fd, FS_IOC_SETFLAGS, &flags);
  close(fd);
  EXPECT_EQ(ReadHostFile(Host("IMM")), "text");
}

TEST_F(HostFilesTest, CriticalErrorReachesTheHandler) {
  // An I/O error: the test's own memory at address 0 cannot be read.
  std::vector<Byte> seen;
  config_.drive_roots[25] = "/";
  Reboot();
  files_->on_critical = [&](Byte code) {
    seen.push_back(code);
    return true;
  };
  Word h, done;
  ASSERT_EQ(files_->Open("Z:\\proc\\self\\mem", kOpenRead, &h), kOk);  // a symlink inside Z:
  char buf[4];
  EXPECT_EQ(files_->Read(h, buf, 4, &done), kFailOnInt24);  // offset 0 is unmapped: EIO
  EXPECT_EQ(seen, std::vector<Byte>{kGeneralFailure});
  files_->Close(h);
}

// A write-protected drive is read, searched and opened in every mode, but
// every change fails with the critical error "write-protected", whoever the
// host user is; the drive's files stay byte for byte.
TEST_F(HostFilesTest, WriteProtectedDriveTakesNoChange) {
  Touch("F.TXT", "text", 'D');
  fs::create_directories(Host("SUB", 'D'));
  config_.write_protected[3] = true;
  Reboot();
  std::vector<Byte> seen;
  files_->on_critical = [&](Byte code) {
    seen.push_back(code);
    return true;
  };
  EXPECT_TRUE(files_->WriteProtected(4));
  EXPECT_FALSE(files_->WriteProtected(3));
  EXPECT_FALSE(files_->WriteProtected(0));  // C:, the current drive
  EXPECT_EQ(Find("D:\\*.*"), (std::vector<std::string>{"F.TXT", "SUB"}));
  Word h = 0, done = 0;
  ASSERT_EQ(files_->Open("D:\\F.TXT", kOpenReadWrite, &h), kOk);  // as the program search opens
  char buf[8];
  EXPECT_EQ(files_->Read(h, buf, sizeof buf, &done), kOk);
  EXPECT_EQ(done, 4);
  EXPECT_EQ(files_->Write(h, "x", 1, &done), kFailOnInt24);
  EXPECT_EQ(files_->Write(h, "", 0, &done), kFailOnInt24);  // no truncation either
  EXPECT_EQ(files_->SetStamp(h, DosStamp{0x2000, 0}), kFailOnInt24);
  EXPECT_EQ(files_->Close(h), kOk);
  Word attr = 0;
  struct Change {
    const char* what;
    std::function<Word()> call;
  } changes[] = {
      {"create anew", [&] { return files_->Create("D:\\NEW.LOG", 0, &h); }},
      {"create over", [&] { return files_->Create("D:\\F.TXT", 0, &h); }},
      {"delete", [&] { return files_->Delete("D:\\F.TXT"); }},
      {"rename", [&] { return files_->Rename("D:\\F.TXT", "D:\\G.TXT"); }},
      {"attributes", [&] { return files_->SetAttributes("D:\\F.TXT", kAttrReadOnly); }},
      {"make a directory", [&] { return files_->MakeDir("D:\\TEMP.$$$"); }},
      {"remove a directory", [&] { return files_->RemoveDir("D:\\SUB"); }},
      {"replace", [&] { return files_->ReplaceBegin("D:\\F.TXT", &h); }},
  };
  for (const Change& c : changes) {
    seen.clear();
    EXPECT_EQ(c.call(), kFailOnInt24) << c.what;
    EXPECT_EQ(seen, std::vector<Byte>{kWriteProtect}) << c.what;
  }
  // What is missing stays missing, as DOS reports before it would write.
  EXPECT_EQ(files_->Delete("D:\\NONE.TXT"), kFileNotFound);
  EXPECT_EQ(files_->GetAttributes("D:\\F.TXT", &attr), kOk);
  EXPECT_EQ(attr, kAttrArchive);
  EXPECT_EQ(ReadHostFile(Host("F.TXT", 'D')), "text");
  EXPECT_EQ(Find("D:\\*.*"), (std::vector<std::string>{"F.TXT", "SUB"}));
  // Another drive is not touched by it.
  EXPECT_EQ(files_->Create("C:\\NEW.LOG", 0, &h), kOk);
  EXPECT_EQ(files_->Close(h), kOk);
}

// --- Stamps and disk -------------------------------------------------------------

TEST_F(HostFilesTest, StampSetThroughAHandleStaysAfterClose) {
  Word h, done;
  ASSERT_EQ(files_->Create("ST", 0, &h), kOk);
  ASSERT_EQ(files_->Write(h, "abc", 3, &done), kOk);
  const DosStamp stamp{(10 << 11) | (20 << 5) | 15, ((1991 - 1980) << 9) | (3 << 5) | 9};
  ASSERT_EQ(files_->SetStamp(h, stamp), kOk);
  ASSERT_EQ(files_->Close(h), kOk);
  std::time_t want;
  ASSERT_TRUE(TimeFromStamp(stamp, &want));
  struct stat st;
  ASSERT_EQ(stat(Host("ST").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, want);
  ASSERT_EQ(files_->Open("ST", kOpenRead, &h), kOk);
  DosStamp got;
  ASSERT_EQ(files_->GetStamp(h, &got), kOk);
  EXPECT_EQ(got, stamp);
  files_->Close(h);
  EXPECT_EQ(files_->GetStamp(h, &got), kInvalidHandle);
}

// A stamp put back as it was read gives the exact host time back, also to
// a file that replaced the one read (an archiver's new copy).
TEST_F(HostFilesTest, StampSetBackToWhatWasReadRestoresTheExactTime) {
  Touch("X.ARC", "old");
  const timespec exact = {700000001, 123456789};  // an odd second and nanoseconds
  const timespec times[2] = {{0, UTIME_OMIT}, exact};
  ASSERT_EQ(utimensat(AT_FDCWD, Host("X.ARC").c_str(), times, 0), 0);
  auto mtime = [&] {
    struct stat st;
    EXPECT_EQ(stat(Host("X.ARC").c_str(), &st), 0);
    return st.st_mtim;
  };
  Word h, done;
  ASSERT_EQ(files_->Open("X.ARC", kOpenReadWrite, &h), kOk);
  DosStamp read;
  ASSERT_EQ(files_->GetStamp(h, &read), kOk);
  ASSERT_EQ(files_->Write(h, "new", 3, &done), kOk);
  ASSERT_EQ(files_->SetStamp(h, read), kOk);
  ASSERT_EQ(files_->Close(h), kOk);
  EXPECT_EQ(mtime().tv_sec, exact.tv_sec);
  EXPECT_EQ(mtime().tv_nsec, exact.tv_nsec);
  // Another stamp is set as DOS gives it: even seconds, no fraction.
  ASSERT_EQ(files_->Open("X.ARC", kOpenReadWrite, &h), kOk);
  const DosStamp other{read.time, static_cast<Word>(read.date + 1)};
  ASSERT_EQ(files_->SetStamp(h, other), kOk);
  EXPECT_EQ(mtime().tv_nsec, 0);
  ASSERT_EQ(files_->SetStamp(h, read), kOk);
  ASSERT_EQ(files_->Close(h), kOk);
  EXPECT_EQ(mtime().tv_nsec, exact.tv_nsec);
  // The file replaced by a new one at the same path.
  fs::remove(Host("X.ARC"));
  Touch("X.ARC", "repacked");
  ASSERT_EQ(files_->Open("X.ARC", kOpenReadWrite, &h), kOk);
  ASSERT_EQ(files_->SetStamp(h, read), kOk);
  ASSERT_EQ(files_->Close(h), kOk);
  EXPECT_EQ(mtime().tv_sec, exact.tv_sec);
  EXPECT_EQ(mtime().tv_nsec, exact.tv_nsec);
}

// A run with many archives in flight reads every stamp before it puts the
// first back: each still gets its own exact time, the last read first.
TEST_F(HostFilesTest, ExactTimesComeBackForEveryArchiveInFlight) {
  constexpr int kInFlight = 100;
  std::vector<DosStamp> stamps;
  for (int i = 0; i < kInFlight; ++i) {
    const std::string name = "A" + std::to_string(i) + ".ARC";
    Touch(name, "old");
    const timespec times[2] = {{0, UTIME_OMIT}, {700000001, 1000 + i}};
    ASSERT_EQ(utimensat(AT_FDCWD, Host(name).c_str(), times, 0), 0);
    Word h;
    DosStamp read;
    ASSERT_EQ(files_->Open(name, kOpenReadWrite, &h), kOk);
    ASSERT_EQ(files_->GetStamp(h, &read), kOk);
    stamps.push_back(read);
    ASSERT_EQ(files_->Close(h), kOk);
  }
  for (int i = kInFlight - 1; i >= 0; --i) {
    const std::string name = "A" + std::to_string(i) + ".ARC";
    Word h, done;
    ASSERT_EQ(files_->Open(name, kOpenReadWrite, &h), kOk);
    ASSERT_EQ(files_->Write(h, "new", 3, &done), kOk);
    ASSERT_EQ(files_->SetStamp(h, stamps[i]), kOk);
    ASSERT_EQ(files_->Close(h), kOk);
    struct stat st;
    ASSERT_EQ(stat(Host(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 700000001) << name;
    EXPECT_EQ(st.st_mtim.tv_nsec, 1000 + i) << name;
  }
}

// Setting the time a file already has changes nothing on the host, not even
// its change time, so a backup tool does not take a file whose stamp was put
// back onto itself for changed; any other stamp is set.
TEST_F(HostFilesTest, AStampThatAlreadyStandsIsNotSetAgain) {
  Touch("X.ARC", "old");
  const timespec times[2] = {{0, UTIME_OMIT}, {700000001, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, Host("X.ARC").c_str(), times, 0), 0);
  testkit::AwaitClockPastChangeTime(Host("X.ARC"));
  const testkit::HostFileState before = testkit::StateOf(Host("X.ARC"));
  Word h;
  ASSERT_EQ(files_->Open("X.ARC", kOpenReadWrite, &h), kOk);
  DosStamp read;
  ASSERT_EQ(files_->GetStamp(h, &read), kOk);
  ASSERT_EQ(files_->SetStamp(h, read), kOk);
  ASSERT_EQ(files_->Close(h), kOk);
  EXPECT_EQ(testkit::StateOf(Host("X.ARC")), before);
  ASSERT_EQ(files_->Open("X.ARC", kOpenReadWrite, &h), kOk);
  ASSERT_EQ(files_->SetStamp(h, DosStamp{read.time, static_cast<Word>(read.date + 1)}), kOk);
  ASSERT_EQ(files_->Close(h), kOk);
  const testkit::HostFileState after = testkit::StateOf(Host("X.ARC"));
  EXPECT_NE(after.mtime.tv_sec, before.mtime.tv_sec);
  EXPECT_FALSE(after.ctime.tv_sec == before.ctime.tv_sec && after.ctime.tv_nsec == before.ctime.tv_nsec);
}

TEST_F(HostFilesTest, DiskFreeFitsSixteenBitsAndSectorsFail) {
  DiskFree info;
  ASSERT_EQ(files_->GetDiskFree(0, &info), kOk);
  EXPECT_EQ(info.bytes_per_sector, 512);
  EXPECT_GE(info.sectors_per_cluster, 1);
  EXPECT_LE(info.sectors_per_cluster, 64);
  EXPECT_EQ(info.sectors_per_cluster & (info.sectors_per_cluster - 1), 0);
  EXPECT_LE(info.free_clusters, info.total_clusters);
  EXPECT_GT(info.total_clusters, 0);
  char sector[512];
  EXPECT_EQ(files_->AbsoluteDiskIo(3, false, 0, 1, sector), kGeneralFailure);
}

}  // namespace
}  // namespace machine
