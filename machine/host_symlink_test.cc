// Symlinks as a drive sees them: followed inside it, invisible out of it,
// never followed by a creation.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "machine/host_dos.h"
#include "machine/host_files.h"
#include "tests/testkit/test_machine.h"

namespace machine {
namespace {

namespace fs = std::filesystem;
using testkit::ReadHostFile;
using testkit::WriteHostFile;

// Drive C: with a folder REAL, a folder OUT beside the drive, and links:
//   IN -> REAL, INF.ARC -> REAL/A.ARC, ABS -> <root>/REAL (absolute),
//   D1/L -> ../REAL, OUT -> ../OUT, OUTF.ARC -> <tmp>/OUT/X.ARC,
//   UP -> ../C/REAL (leaves the root on the way), LOOP -> LOOP, DANGLE -> REAL/NONE.
class SymlinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_.Join("C/REAL"));
    fs::create_directories(tmp_.Join("C/D1"));
    fs::create_directories(tmp_.Join("OUT"));
    config_.drive_roots[2] = tmp_.Join("C");
    config_.host_cwd = config_.drive_roots[2];
    WriteHostFile(Host("REAL/A.ARC"), "inside");
    WriteHostFile(Host("D1/F"), "d1");
    WriteHostFile(Host("F"), "root");
    WriteHostFile(tmp_.Join("OUT/X.ARC"), "outside");
    Link("REAL", "IN");
    Link("REAL/A.ARC", "INF.ARC");
    Link(Host("REAL"), "ABS");
    Link("../REAL", "D1/L");
    Link("../OUT", "OUT");
    Link(tmp_.Join("OUT/X.ARC"), "OUTF.ARC");
    Link("../C/REAL", "UP");
    Link("LOOP", "LOOP");
    Link("REAL/NONE", "DANGLE");
    files_ = std::make_unique<HostFiles>(config_);
  }
  std::string Host(std::string_view rel) const { return config_.drive_roots[2] + "/" + std::string(rel); }
  void Link(const std::string& target, std::string_view at) { fs::create_symlink(target, Host(at)); }
  std::vector<std::string> Find(std::string_view pattern) {
    std::vector<std::string> out;
    SearchRecord rec;
    for (Word err = files_->FindFirst(pattern, 0x37, &rec); err == kOk; err = files_->FindNext(&rec)) {
      out.push_back(rec.name);
    }
    return out;
  }
  Word OpenErr(std::string_view path, Byte mode = kOpenRead, std::string* text = nullptr) {
    Word h = 0;
    Word err = files_->Open(path, mode, &h);
    if (err != kOk) return err;
    if (text != nullptr) {
      char buf[64];
      Word done = 0;
      files_->Read(h, buf, sizeof buf, &done);
      text->assign(buf, done);
    }
    files_->Close(h);
    return err;
  }

  testkit::TempDir tmp_;
  BootConfig config_;
  std::unique_ptr<HostFiles> files_;
};

TEST_F(SymlinkTest, OnlyLinksInsideTheDriveAreSeenAndFollowed) {
  EXPECT_EQ(Find("*.*"), (std::vector<std::string>{"ABS", "D1", "F", "IN", "INF.ARC", "REAL"}));
  EXPECT_EQ(Find("IN\\*.*"), (std::vector<std::string>{".", "..", "A.ARC"}));
  struct Case {
    const char* path;
    Word error;
    const char* content;
  } cases[] = {
      {"INF.ARC", kOk, "inside"},         {"in\\a.arc", kOk, "inside"},       {"ABS\\A.ARC", kOk, "inside"},
      {"D1\\L\\A.ARC", kOk, "inside"},    {"OUTF.ARC", kFileNotFound, ""},     {"OUT\\X.ARC", kPathNotFound, ""},
      {"UP\\A.ARC", kPathNotFound, ""},   {"LOOP", kFileNotFound, ""},         {"DANGLE", kFileNotFound, ""},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(OpenErr(c.path, kOpenRead, &text), c.error) << c.path;
    EXPECT_EQ(text, c.content) << c.path;
  }
  Word attr = 0;
  EXPECT_EQ(files_->GetAttributes("OUTF.ARC", &attr), kFileNotFound);
  EXPECT_EQ(files_->GetAttributes("IN", &attr), kOk);
  EXPECT_EQ(attr, kAttrDirectory);
  std::string host;
  ASSERT_EQ(files_->HostPath("IN\\A.ARC", &host), kOk);
  EXPECT_EQ(host, Host("REAL/A.ARC"));  // a host path never passes through a link
  EXPECT_EQ(files_->HostPath("OUTF.ARC", &host), kFileNotFound);
}

TEST_F(SymlinkTest, ChangingDirectoryFollowsInsideLinksAndDotDotTakesTheDosPath) {
  EXPECT_EQ(files_->ChangeDir("OUT"), kPathNotFound);
  EXPECT_EQ(files_->ChangeDir("UP"), kPathNotFound);
  ASSERT_EQ(files_->ChangeDir("D1\\L"), kOk);
  std::string cwd;
  ASSERT_EQ(files_->GetCurrentDir(0, &cwd), kOk);
  EXPECT_EQ(cwd, "D1\\L");
  EXPECT_EQ(files_->HostCurrentDir(), Host("REAL"));
  std::string text;
  ASSERT_EQ(OpenErr("A.ARC", kOpenRead, &text), kOk);
  EXPECT_EQ(text, "inside");
  ASSERT_EQ(OpenErr("..\\F", kOpenRead, &text), kOk);
  EXPECT_EQ(text, "d1");  // C:\D1\F, where the DOS path came from; not C:\F
  EXPECT_EQ(Find("..\\*.*"), (std::vector<std::string>{".", "..", "F", "L"}));
}

TEST_F(SymlinkTest, CreatingNeverFollowsALinkAtTheLastName) {
  for (const char* name : {"INF.ARC", "OUTF.ARC", "DANGLE", "LOOP"}) {
    Word h = 0;
    EXPECT_EQ(files_->Create(name, 0, &h), kAccessDenied) << name;
    EXPECT_EQ(files_->MakeDir(name), kAccessDenied) << name;
    EXPECT_EQ(files_->Rename("F", name), kAccessDenied) << name;
  }
  EXPECT_EQ(OpenErr("OUTF.ARC", kOpenReadWrite), kFileNotFound);
  EXPECT_EQ(ReadHostFile(Host("REAL/A.ARC")), "inside");
  EXPECT_EQ(ReadHostFile(tmp_.Join("OUT/X.ARC")), "outside");
  EXPECT_FALSE(fs::exists(Host("REAL/NONE")));
  EXPECT_TRUE(fs::is_symlink(Host("OUTF.ARC")));
  // Through a directory link, a new name is made in its target.
  Word h = 0;
  ASSERT_EQ(files_->Create("IN\\new.arc", 0, &h), kOk);
  EXPECT_EQ(files_->Close(h), kOk);
  EXPECT_TRUE(fs::exists(Host("REAL/NEW.ARC")));
  // Deleting a link removes the name, never its target.
  EXPECT_EQ(files_->Delete("INF.ARC"), kOk);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Host("INF.ARC"))));
  EXPECT_EQ(ReadHostFile(Host("REAL/A.ARC")), "inside");
  EXPECT_EQ(files_->RemoveDir("IN"), kAccessDenied);
}

// The services for a program's own work files and logs refuse every link at
// the last name (inside the drive or out, dangling, looping, to a directory)
// and say so; through a directory link on the way they work as Open and Create.
TEST_F(SymlinkTest, OwnFileServicesRefuseAnyLinkAtTheLastNameAndSaySo) {
  for (const char* name : {"INF.ARC", "OUTF.ARC", "DANGLE", "LOOP", "IN", "D1\\L"}) {
    SCOPED_TRACE(name);
    for (Byte mode : {kOpenRead, kOpenReadWrite}) {
      Word h = 0;
      EXPECT_EQ(files_->OpenNoFollow(name, mode, &h), kSymlinkAtName);
    }
    Word h = 0;
    EXPECT_EQ(files_->CreateNoFollow(name, 0, &h), kSymlinkAtName);
    EXPECT_TRUE(fs::is_symlink(Host(std::string(name) == "D1\\L" ? "D1/L" : name)));
  }
  EXPECT_EQ(ReadHostFile(Host("REAL/A.ARC")), "inside");
  EXPECT_EQ(ReadHostFile(tmp_.Join("OUT/X.ARC")), "outside");
  EXPECT_FALSE(fs::exists(Host("REAL/NONE")));

  Word h = 0, done = 0;
  EXPECT_EQ(files_->OpenNoFollow("NONE", kOpenRead, &h), kFileNotFound);
  ASSERT_EQ(files_->OpenNoFollow("IN\\A.ARC", kOpenReadWrite, &h), kOk);
  EXPECT_EQ(files_->Write(h, "X", 1, &done), kOk);
  EXPECT_EQ(files_->Close(h), kOk);
  EXPECT_EQ(ReadHostFile(Host("REAL/A.ARC")), "Xnside");
  ASSERT_EQ(files_->CreateNoFollow("IN\\LOG", 0, &h), kOk);
  EXPECT_EQ(files_->Close(h), kOk);
  EXPECT_TRUE(fs::exists(Host("REAL/LOG")));
}

// A name that flips between a file and a link out of the drive while the
// machine writes it: the file outside is never reached.
TEST_F(SymlinkTest, ALinkSwappedInBetweenCheckAndUseIsNotFollowed) {
  std::atomic<bool> stop{false};
  const std::string name = Host("SWAP");
  const std::string link = Host("SWAP.LNK"), file = Host("SWAP.FIL");
  fs::create_symlink(tmp_.Join("OUT/X.ARC"), link);
  WriteHostFile(file, "f");
  std::thread swapper([&] {
    for (bool to_link = true; !stop.load(); to_link = !to_link) {
      // Each flip puts a fresh copy in place in one rename.
      std::error_code ec;
      if (to_link) {
        fs::remove(Host("SWAP.NEW"), ec);
        fs::create_symlink(tmp_.Join("OUT/X.ARC"), Host("SWAP.NEW"), ec);
      } else {
        fs::remove(Host("SWAP.NEW"), ec);
        fs::copy_file(file, Host("SWAP.NEW"), ec);
      }
      fs::rename(Host("SWAP.NEW"), name, ec);
    }
  });
  for (int i = 0; i < 3000; ++i) {
    Word h = 0, done = 0;
    if (files_->Create("SWAP", 0, &h) == kOk) {
      files_->Write(h, "written", 7, &done);
      files_->Close(h);
    }
    if (files_->Open("SWAP", kOpenReadWrite, &h) == kOk) {
      files_->Write(h, "again", 5, &done);
      files_->Close(h);
    }
    if (files_->OpenNoFollow("SWAP", kOpenReadWrite, &h) == kOk) {
      files_->Write(h, "own", 3, &done);
      files_->Close(h);
    }
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(ReadHostFile(tmp_.Join("OUT/X.ARC")), "outside");
}

// A child started by a program of the machine takes its parent's DOS
// current directory from DOS_CWD when that names its working directory.
TEST(DosCwdTest, TakenOnlyWhenItNamesTheWorkingDirectory) {
  testkit::TempDir tmp;
  fs::create_directories(tmp.Join("C/OTHER/DIR"));
  fs::create_directories(tmp.Join("C/ELSE"));
  fs::create_directories(tmp.Join("C/ARCS"));
  fs::create_symlink("../OTHER/DIR", tmp.Join("C/ARCS/LINK"));
  // A directory too deep for DOS, reached by a short link.
  const std::string deep = "C/" + std::string(40, 'd') + "/" + std::string(40, 'e');
  fs::create_directories(tmp.Join(deep));
  fs::create_symlink(tmp.Join(deep), tmp.Join("C/SHORT"));
  struct Case {
    std::string host_cwd;
    std::string dos_cwd;  // "" = no DOS_CWD
    bool boots;
    std::string cwd;
  } cases[] = {
      {"C/OTHER/DIR", "C:\\ARCS\\LINK", true, "ARCS\\LINK"},
      {"C/OTHER/DIR", "C:\\arcs\\link", true, "ARCS\\LINK"},
      {"C/OTHER/DIR", "C:\\ELSE", true, "OTHER\\DIR"},
      {"C/OTHER/DIR", "C:\\NONE", true, "OTHER\\DIR"},
      {"C/OTHER/DIR", "ARCS\\LINK", true, "OTHER\\DIR"},
      {"C/OTHER/DIR", "", true, "OTHER\\DIR"},
      {deep, "C:\\SHORT", true, "SHORT"},
      {deep, "C:\\ELSE", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host_cwd + " with DOS_CWD=" + c.dos_cwd);
    BootConfig config;
    config.drive_roots[2] = tmp.Join("C");
    config.host_cwd = tmp.Join(c.host_cwd);
    config.program_host_path = "/bin/true";
    config.console_path = tmp.Join("console.txt");
    if (!c.dos_cwd.empty()) config.host_env.push_back("DOS_CWD=" + c.dos_cwd);
    std::string error;
    std::unique_ptr<HostDos> dos = HostDos::Boot(config, &error);
    ASSERT_EQ(dos != nullptr, c.boots) << error;
    if (!dos) {
      EXPECT_NE(error.find("DOS allows 64"), std::string::npos) << error;
      continue;
    }
    std::string cwd;
    ASSERT_EQ(dos->GetCurrentDir(0, &cwd), kOk);
    EXPECT_EQ(cwd, c.cwd);
    EXPECT_EQ(dos->GetDefaultDrive(), 2);
  }
}

}  // namespace
}  // namespace machine
