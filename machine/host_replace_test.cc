// The replace service: a file is rewritten beside itself and renamed over,
// so that the old or the new file stands at every instant.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/fault_dos.h"
#include "machine/host_files.h"
#include "machine/two_programs_test_fixture.h"
#include "tests/testkit/test_machine.h"

namespace machine {
namespace {

namespace fs = std::filesystem;
using testkit::ReadHostFile;
using testkit::WriteHostFile;

class ReplaceTest : public TwoProgramsTest {
 protected:
  void SetUp() override { SetUpDrive(); }
  // Host names of the folder rel, in no order.
  std::vector<std::string> Names(std::string_view rel = "") const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(rel.empty() ? config_.drive_roots[2] : Host(rel))) {
      out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  void Put(HostFiles& m, Word h, std::string_view data) {
    Word done = 0;
    ASSERT_EQ(m.Write(h, data.data(), static_cast<Word>(data.size()), &done), kOk);
    ASSERT_EQ(done, data.size());
  }
};

TEST_F(ReplaceTest, CommitPutsTheNewFileInPlaceWithTheOldModeAndAttributes) {
  WriteHostFile(Host("X.ARC"), "old content");
  ASSERT_EQ(chmod(Host("X.ARC").c_str(), 0640), 0);
  const bool xattrs = setxattr(Host("X.ARC").c_str(), "user.DOSATTRIB", "0x2", 3, 0) == 0;
  Word h = 0;
  ASSERT_EQ(a_->ReplaceBegin("x.arc", &h), kOk);
  Put(*a_, h, "new");
  // The sibling is there but DOS sees only the file, still old.
  EXPECT_EQ(Names().size(), 2u);
  SearchRecord rec;
  ASSERT_EQ(a_->FindFirst("*.*", 0x37, &rec), kOk);
  EXPECT_EQ(rec.name, "X.ARC");
  EXPECT_EQ(a_->FindNext(&rec), kNoMoreFiles);
  EXPECT_EQ(ReadHostFile(Host("X.ARC")), "old content");

  ASSERT_EQ(a_->ReplaceCommit(h), kOk);
  EXPECT_EQ(ReadHostFile(Host("X.ARC")), "new");
  EXPECT_EQ(Names(), std::vector<std::string>{"X.ARC"});
  EXPECT_EQ(fs::status(Host("X.ARC")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  if (xattrs) {
    char buf[16] = {};
    ASSERT_EQ(getxattr(Host("X.ARC").c_str(), "user.DOSATTRIB", buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "0x22");  // hidden kept, archive set by the write
  }
  EXPECT_EQ(a_->Close(h), kInvalidHandle);  // the commit closed it
}

// A POSIX access list as the kernel stores it in system.posix_acl_access:
// the owner rw, user 12345 r, the group r, mask r, others nothing.
std::string AccessListBlob() {
  std::string b;
  auto u16 = [&](unsigned v) { b += static_cast<char>(v & 0xFF), b += static_cast<char>(v >> 8); };
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  u32(2);  // the format's version
  const std::uint32_t kNone = 0xFFFFFFFF;
  const struct { unsigned tag, perm; std::uint32_t id; } entries[] = {
      {0x01, 6, kNone}, {0x02, 4, 12345}, {0x04, 4, kNone}, {0x10, 4, kNone}, {0x20, 0, kNone}};
  for (const auto& e : entries) {
    u16(e.tag);
    u16(e.perm);
    u32(e.id);
  }
  return b;
}

/// The extended attributes a rewrite must keep, each set on path where this
/// user and file system allow it; the names of those set.
std::vector<std::pair<std::string, std::string>> SetKeptAttributes(const std::string& path) {
  const std::pair<std::string, std::string> all[] = {
      {"user.comment", "kept comment"},
      {"user.binary", std::string("a\0b", 3)},
      {"system.posix_acl_access", AccessListBlob()},
      {"security.arcsweep-test", "label"},
      {"trusted.arcsweep-test", "trusted"},
  };
  std::vector<std::pair<std::string, std::string>> set;
  for (const auto& [name, value] : all) {
    if (setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0) {
      set.emplace_back(name, value);
    } else {
      std::printf("note: %s cannot be set here (%s); not checked\n", name.c_str(), std::strerror(errno));
    }
  }
  return set;
}

std::string XattrOf(const std::string& path, const std::string& name) {
  char buf[256];
  const ssize_t n = getxattr(path.c_str(), name.c_str(), buf, sizeof buf);
  return n < 0 ? "<none>" : std::string(buf, static_cast<std::size_t>(n));
}

TEST_F(ReplaceTest, CommitKeepsEveryExtendedAttributeAndAccessList) {
  WriteHostFile(Host("X.ARC"), "old content");
  ASSERT_EQ(chmod(Host("X.ARC").c_str(), 0640), 0);
  if (setxattr(Host("X.ARC").c_str(), "user.DOSATTRIB", "0x2", 3, 0) != 0) {
    GTEST_SKIP() << "no extended attributes in " << tmp_.path();
  }
  const auto kept = SetKeptAttributes(Host("X.ARC"));
  Word h = 0;
  ASSERT_EQ(a_->ReplaceBegin("X.ARC", &h), kOk);
  Put(*a_, h, "new");
  ASSERT_EQ(a_->ReplaceCommit(h), kOk);
  EXPECT_EQ(ReadHostFile(Host("X.ARC")), "new");
  for (const auto& [name, value] : kept) EXPECT_EQ(XattrOf(Host("X.ARC"), name), value) << name;
  EXPECT_EQ(XattrOf(Host("X.ARC"), "user.DOSATTRIB"), "0x22");  // archive set by the write
  EXPECT_EQ(fs::status(Host("X.ARC")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// The copy of each kind of attribute failing in turn: one of the user's own
// or an access list fails the commit and nothing is replaced; a security or
// trusted one that cannot be set is left out.
const char* g_refused_xattr = nullptr;
int RefusingSetXattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
  if (g_refused_xattr != nullptr && std::strcmp(name, g_refused_xattr) == 0) {
    errno = ENOSPC;
    return -1;
  }
  return fsetxattr(fd, name, value, size, flags);
}

TEST_F(ReplaceTest, ACommitThatCannotCarryAUserAttributeOrAccessListReplacesNothing) {
  const struct {
    const char* name;
    bool required;
  } cases[] = {{"user.comment", true},
               {"system.posix_acl_access", true},
               {"security.arcsweep-test", false},
               {"trusted.arcsweep-test", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHostFile(Host("X.ARC"), "old");
    ASSERT_EQ(chmod(Host("X.ARC").c_str(), 0640), 0);
    const auto kept = SetKeptAttributes(Host("X.ARC"));
    if (std::none_of(kept.begin(), kept.end(), [&](const auto& k) { return k.first == c.name; })) continue;
    HostHolds holds;
    HostReplacer replacer(holds);
    replacer.set_xattr = &RefusingSetXattr;
    g_refused_xattr = c.name;
    UniqueFd root(open(config_.drive_roots[2].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    HostObject target;
    target.dir = root.get();
    target.place.name = "X.ARC";
    target.exists = true;
    ASSERT_EQ(stat(Host("X.ARC").c_str(), &target.st), 0);
    Replacement rep;
    int fd = -1;
    struct stat held;
    ASSERT_EQ(replacer.Begin(target, &rep, &fd, &held), kOk);
    ASSERT_EQ(write(fd, "new", 3), 3);
    rep.written = true;
    const DosError err = replacer.Commit(fd, rep, &held);
    close(fd);
    g_refused_xattr = nullptr;
    EXPECT_EQ(err, c.required ? kDiskFull : kOk);
    EXPECT_EQ(ReadHostFile(Host("X.ARC")), c.required ? "old" : "new");
    EXPECT_EQ(Names(), std::vector<std::string>{"X.ARC"});  // no sibling left
    for (const auto& [name, value] : kept) {
      EXPECT_EQ(XattrOf(Host("X.ARC"), name), c.required || name != c.name ? value : "<none>") << name;
    }
  }
}

TEST_F(ReplaceTest, AbandonCloseAndAFailedCommitLeaveTheOldFile) {
  WriteHostFile(Host("X.ARC"), "old");
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    Word h = 0;
    ASSERT_EQ(a_->ReplaceBegin("X.ARC", &h), kOk);
    Put(*a_, h, "half written");
    if (way == 0) {
      EXPECT_EQ(a_->ReplaceAbandon(h), kOk);
    } else if (way == 1) {
      EXPECT_EQ(a_->Close(h), kOk);
    } else {
      // Something else took the name meanwhile: the commit refuses to rename over it.
      fs::rename(Host("X.ARC"), Host("KEEP"));
      WriteHostFile(Host("X.ARC"), "old");
      EXPECT_EQ(a_->ReplaceCommit(h), kAccessDenied);
      fs::remove(Host("KEEP"));
    }
    EXPECT_EQ(ReadHostFile(Host("X.ARC")), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"X.ARC"});
    EXPECT_EQ(a_->Close(h), kInvalidHandle);
  }
}

TEST_F(ReplaceTest, RefusesWhatCannotBeReplacedInOneStep) {
  WriteHostFile(Host("RO.ARC"), "r");
  ASSERT_EQ(chmod(Host("RO.ARC").c_str(), 0444), 0);
  WriteHostFile(Host("LINKED.ARC"), "l");
  ASSERT_EQ(link(Host("LINKED.ARC").c_str(), Host("OTHER").c_str()), 0);
  fs::create_directory(Host("DIR"));
  struct Case {
    const char* path;
    Word error;
  } cases[] = {
      {"RO.ARC", kAccessDenied}, {"LINKED.ARC", kAccessDenied}, {"DIR", kAccessDenied},
      {"MISSING.ARC", kFileNotFound}, {"NODIR\\X.ARC", kPathNotFound},
  };
  for (const Case& c : cases) {
    Word h = 99;
    EXPECT_EQ(a_->ReplaceBegin(c.path, &h), c.error) << c.path;
    EXPECT_EQ(h, 99) << c.path;
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"DIR", "LINKED.ARC", "OTHER", "RO.ARC"}));
}

TEST_F(ReplaceTest, AFileBeingReplacedIsHeldAgainstAnotherProgram) {
  WriteHostFile(Host("X.ARC"), "old");
  Word h = 0, other = 0;
  ASSERT_EQ(a_->ReplaceBegin("X.ARC", &h), kOk);
  EXPECT_EQ(b_->ReplaceBegin("X.ARC", &other), kSharingViolation);
  Word rd = 0;
  EXPECT_EQ(b_->Open("X.ARC", kOpenRead, &rd), kOk);  // reading stays allowed
  EXPECT_EQ(b_->Close(rd), kOk);
  ASSERT_EQ(a_->ReplaceCommit(h), kOk);
  ASSERT_EQ(b_->ReplaceBegin("X.ARC", &other), kOk);
  EXPECT_EQ(b_->ReplaceAbandon(other), kOk);
}

TEST_F(ReplaceTest, ASymlinkedFileIsRewrittenAtItsTargetAndTheLinkStays) {
  fs::create_directory(Host("REAL"));
  WriteHostFile(Host("REAL/T.ARC"), "old");
  fs::create_symlink("REAL/T.ARC", Host("L.ARC"));
  Word h = 0;
  ASSERT_EQ(a_->ReplaceBegin("L.ARC", &h), kOk);
  EXPECT_EQ(Names("REAL").size(), 2u);  // the sibling lies beside the target
  Put(*a_, h, "new");
  ASSERT_EQ(a_->ReplaceCommit(h), kOk);
  EXPECT_TRUE(fs::is_symlink(Host("L.ARC")));
  EXPECT_EQ(ReadHostFile(Host("REAL/T.ARC")), "new");
  EXPECT_EQ(Names("REAL"), std::vector<std::string>{"T.ARC"});
}

// A program killed in the middle leaves the old file byte for byte and a
// sibling that the next replacement in that folder removes.
TEST_F(ReplaceTest, AKilledProgramLeavesTheOldFileAndASiblingTheNextOneRemoves) {
  WriteHostFile(Host("X.ARC"), "old content");
  WriteHostFile(Host("Y.ARC"), "y");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    HostFiles child(config_);
    Word h = 0;
    if (child.ReplaceBegin("X.ARC", &h) != kOk) _exit(1);
    Word done = 0;
    child.Write(h, "partial", 7, &done);
    (void)!write(ready[1], "r", 1);
    for (;;) pause();
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  // While it lives, its sibling is its own.
  Word h = 0;
  ASSERT_EQ(a_->ReplaceBegin("Y.ARC", &h), kOk);
  ASSERT_EQ(a_->ReplaceAbandon(h), kOk);
  EXPECT_EQ(Names().size(), 3u);
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(ReadHostFile(Host("X.ARC")), "old content");
  EXPECT_EQ(Names().size(), 3u);
  ASSERT_EQ(b_->ReplaceBegin("Y.ARC", &h), kOk);
  ASSERT_EQ(b_->ReplaceAbandon(h), kOk);
  EXPECT_EQ(Names(), (std::vector<std::string>{"X.ARC", "Y.ARC"}));
}

// Siblings take one of sixteen names of the directory: a leftover in any
// of them goes with the next replacement there, one held stays, and a
// seventeenth replacement at once is refused rather than named otherwise.
TEST_F(ReplaceTest, SiblingsTakeTheDirectorysSixteenNames) {
  WriteHostFile(Host(".arcsweep-new;9"), "left by a killed program");
  std::vector<Word> handles;
  for (int i = 0; i < 16; ++i) {
    std::string name = "F";
    name += std::to_string(i);
    name += ".ARC";
    WriteHostFile(Host(name), "old");
    Word h = 0;
    ASSERT_EQ((i < 8 ? a_ : b_)->ReplaceBegin(name, &h), kOk) << name;
    handles.push_back(h);
  }
  EXPECT_EQ(Names().size(), 32u);  // the leftover went, its name was taken again
  WriteHostFile(Host("LAST.ARC"), "old");
  Word h = 0;
  EXPECT_EQ(a_->ReplaceBegin("LAST.ARC", &h), kTooManyOpenFiles);
  for (int i = 0; i < 16; ++i) EXPECT_EQ((i < 8 ? a_ : b_)->ReplaceAbandon(handles[i]), kOk);
  ASSERT_EQ(a_->ReplaceBegin("LAST.ARC", &h), kOk);
  Put(*a_, h, "new");
  ASSERT_EQ(a_->ReplaceCommit(h), kOk);
  EXPECT_EQ(ReadHostFile(Host("LAST.ARC")), "new");
  EXPECT_EQ(Names().size(), 17u);
}

// When a replacement's sibling name comes to hold another file (the name
// removed and made anew by another program), the commit puts nothing in
// place of the old file and leaves that other file where it is.
TEST_F(ReplaceTest, ASiblingNameThatNoLongerHoldsTheWrittenFileIsNeitherRenamedNorRemoved) {
  WriteHostFile(Host("X.ARC"), "old content");
  for (bool commit : {true, false}) {
    Word h = 0;
    ASSERT_EQ(a_->ReplaceBegin("X.ARC", &h), kOk);
    Put(*a_, h, "new content");
    std::string sibling;
    for (const std::string& n : Names()) {
      if (n != "X.ARC") sibling = n;
    }
    ASSERT_FALSE(sibling.empty());
    fs::remove(Host(sibling));
    WriteHostFile(Host(sibling), "another program's file");
    if (commit) {
      EXPECT_NE(a_->ReplaceCommit(h), kOk);
    } else {
      EXPECT_EQ(a_->ReplaceAbandon(h), kOk);
    }
    EXPECT_EQ(ReadHostFile(Host("X.ARC")), "old content") << commit;
    EXPECT_EQ(ReadHostFile(Host(sibling)), "another program's file") << commit;
    fs::remove(Host(sibling));
  }
}

// Another program that writes the file in place (cp over it, an editor, a
// transfer) keeps its inode: the commit must not put the copy of what was
// there before over what that program wrote.
TEST_F(ReplaceTest, AFileChangedInPlaceSinceTheBeginIsNotReplaced) {
  struct Change {
    const char* what;
    void (*apply)(const std::string& path);
  };
  const Change changes[] = {
      {"rewritten", [](const std::string& p) { WriteHostFile(p, "another program's archive"); }},
      {"appended to",
       [](const std::string& p) {
         FILE* f = fopen(p.c_str(), "ab");
         fputs(" and more", f);
         fclose(f);
       }},
      {"rewritten with its length and time put back",
       [](const std::string& p) {
         struct stat st;
         ASSERT_EQ(stat(p.c_str(), &st), 0);
         WriteHostFile(p, "OLD CONTENT");
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
       }},
  };
  for (const Change& change : changes) {
    WriteHostFile(Host("X.ARC"), "old content");
    Word h = 0;
    ASSERT_EQ(a_->ReplaceBegin("X.ARC", &h), kOk);
    Put(*a_, h, "new content");
    change.apply(Host("X.ARC"));
    const std::string theirs = ReadHostFile(Host("X.ARC"));
    EXPECT_NE(a_->ReplaceCommit(h), kOk) << change.what;
    EXPECT_EQ(ReadHostFile(Host("X.ARC")), theirs) << change.what;
    EXPECT_EQ(Names(), std::vector<std::string>{"X.ARC"}) << change.what;
  }
}

TEST_F(ReplaceTest, FaultDosFailsAndForwardsTheReplaceCalls) {
  testkit::TestMachine m;
  m.WriteFile('C', "X.ARC", "old");
  FaultDos& dos = m.dos();
  Word h = 0;
  dos.Fail(Call::kReplaceBegin, kSharingViolation);
  EXPECT_EQ(dos.ReplaceBegin("X.ARC", &h), kSharingViolation);
  ASSERT_EQ(dos.ReplaceBegin("X.ARC", &h), kOk);
  Word done = 0;
  ASSERT_EQ(dos.Write(h, "new", 3, &done), kOk);
  EXPECT_EQ(dos.Commit(h), kOk);
  dos.Fail(Call::kReplaceCommit, kAccessDenied);
  EXPECT_EQ(dos.ReplaceCommit(h), kAccessDenied);
  EXPECT_EQ(m.ReadFile('C', "X.ARC"), "old");
  EXPECT_EQ(dos.Close(h), kInvalidHandle);  // the failed commit still ended it
  EXPECT_EQ(std::distance(fs::directory_iterator(m.DrivePath('C')), fs::directory_iterator()), 1);
  ASSERT_EQ(dos.ReplaceBegin("X.ARC", &h), kOk);
  ASSERT_EQ(dos.Write(h, "new", 3, &done), kOk);
  EXPECT_EQ(dos.ReplaceCommit(h), kOk);
  EXPECT_EQ(m.ReadFile('C', "X.ARC"), "new");
}

}  // namespace
}  // namespace machine
