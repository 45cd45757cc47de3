// The host identity service: one file, whatever DOS path leads to it, and
// every kind of change another program can make to it shows.
#include "machine/host_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "machine/identity_text.h"
#include "tests/testkit/test_machine.h"

namespace machine {
namespace {

namespace fs = std::filesystem;

class HostIdentityTest : public ::testing::Test {
 protected:
  HostIdentity Identity(std::string_view path) {
    HostIdentity id;
    EXPECT_EQ(tm_.dos().GetHostIdentity(path, &id), kOk) << path;
    return id;
  }
  std::string Host(std::string_view rel) const { return tm_.DrivePath('C', rel); }

  testkit::TestMachine tm_;
};

TEST_F(HostIdentityTest, OneFileWhateverPathLeadsToIt) {
  fs::create_directories(Host("ARCS"));
  tm_.WriteFile('C', "ARCS/X.ARC", "12345");
  fs::create_symlink("ARCS/X.ARC", Host("LINK.ARC"));
  struct stat st;
  ASSERT_EQ(stat(Host("ARCS/X.ARC").c_str(), &st), 0);
  HostIdentity id = Identity("C:\\ARCS\\X.ARC");
  EXPECT_EQ(id.device, static_cast<std::uint64_t>(st.st_dev));
  EXPECT_EQ(id.inode, static_cast<std::uint64_t>(st.st_ino));
  EXPECT_EQ(id.length, 5u);
  EXPECT_EQ(id.links, 1u);
  EXPECT_TRUE(id.regular);
  EXPECT_EQ(id.modified_ns, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
  EXPECT_TRUE(Unchanged(Identity("c:\\arcs\\x.arc"), id));
  EXPECT_TRUE(Unchanged(Identity("C:\\LINK.ARC"), id));
  EXPECT_FALSE(Identity("C:\\ARCS").regular);

  HostIdentity missing;
  EXPECT_EQ(tm_.dos().GetHostIdentity("C:\\ARCS\\NONE.ARC", &missing), kFileNotFound);
  EXPECT_EQ(tm_.dos().GetHostIdentity("C:\\NONE\\X.ARC", &missing), kPathNotFound);
}

TEST_F(HostIdentityTest, EveryChangeOfAnotherProgramShows) {
  const std::string x = Host("X.ARC");
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"another file put under the name", [&] {
         testkit::WriteHostFile(x + ".new", "12345");
         fs::rename(x + ".new", x);
       }},
      {"written in place, as long, its time put back", [&] {
         struct stat st;
         stat(x.c_str(), &st);
         testkit::WriteHostFile(x, "54321");
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         utimensat(AT_FDCWD, x.c_str(), times, 0);
       }},
      {"cut", [&] { fs::resize_file(x, 2); }},
      {"linked", [&] { fs::create_hard_link(x, Host("OTHER.ARC")); }},
      {"made read-only", [&] { chmod(x.c_str(), 0444); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Host("OTHER.ARC"));
    fs::remove(x);
    tm_.WriteFile('C', "X.ARC", "12345");
    HostIdentity then = Identity("C:\\X.ARC");
    EXPECT_TRUE(Unchanged(Identity("C:\\X.ARC"), then));
    c.change();
    EXPECT_FALSE(Unchanged(Identity("C:\\X.ARC"), then));
  }
}

// The text a program hands the program it starts reads back as the same
// identity, a time before 1970 included; anything else is no identity.
TEST(IdentityTextTest, ReadsBackWhatItWroteAndNothingElse) {
  HostIdentity id;
  id.device = 2049;
  id.inode = 18446744073709551615u;
  id.length = 4294967295u;
  id.links = 1;
  id.modified_ns = -1000000001;
  id.changed_ns = 1798224508123456789;
  id.regular = true;
  EXPECT_EQ(IdentityText(id), "2049:18446744073709551615:4294967295:1:-1000000001:1798224508123456789");
  HostIdentity back;
  ASSERT_TRUE(ParseIdentityText(IdentityText(id), &back));
  EXPECT_EQ(back, id);
  for (const char* bad : {"", "1:2:3:4:5", "1:2:3:4:5:6:7", "1:2:3:4:5:6:", " 1:2:3:4:5:6", "+1:2:3:4:5:6",
                          "-1:2:3:4:5:6", "1:2:3:4:5:9223372036854775808", "18446744073709551616:2:3:4:5:6",
                          "1::3:4:5:6", "1:2:3:4:5:6x"}) {
    HostIdentity untouched = id;
    EXPECT_FALSE(ParseIdentityText(bad, &untouched)) << bad;
    EXPECT_EQ(untouched, id) << bad;
  }
}

}  // namespace
}  // namespace machine
