// The two steps of resolving: the canonical DOS path, and the entry the
// drive locates for it, a symlink at the last name located as itself.
#include "machine/path_resolver.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/dir_index.h"
#include "tests/testkit/test_machine.h"

namespace machine {
namespace {

namespace fs = std::filesystem;

TEST(MakeDosPathTest, JoinsTheCurrentDirectoryAndKeepsWhatOnlyTheWalkKnows) {
  std::array<std::string, 26> cwd;
  cwd[2] = "ARCS\\OLD";
  struct Case {
    std::string_view path;
    DosError err;
    int drive;
    std::vector<std::string_view> names;
    bool directory;
  };
  const Case cases[] = {
      {"A.ARC", kOk, 2, {"ARCS", "OLD", "A.ARC"}, false},
      {"\\A.ARC", kOk, 2, {"A.ARC"}, false},
      {"d:x\\.\\y", kOk, 3, {"x", "y"}, false},
      {"C:", kOk, 2, {"ARCS", "OLD"}, false},
      {"\\", kOk, 2, {}, true},
      {"SUB\\.", kOk, 2, {"ARCS", "OLD", "SUB"}, true},
      {"..\\..\\X", kOk, 2, {"ARCS", "OLD", "..", "..", "X"}, false},
      {"..", kOk, 2, {"ARCS", "OLD", ".."}, true},
      {"SUB\\", kPathNotFound, 0, {}, false},
      {"\\\\X", kPathNotFound, 0, {}, false},
      {"", kPathNotFound, 0, {}, false},
      {"1:X", kPathNotFound, 0, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    DosPath p;
    ASSERT_EQ(MakeDosPath(c.path, 2, cwd, &p), c.err);
    if (c.err != kOk) continue;
    EXPECT_EQ(p.drive, c.drive);
    EXPECT_EQ(p.names, c.names);
    EXPECT_EQ(p.directory, c.directory);
  }
}

// C: holds DIR/FILE, IN -> DIR/FILE, OUT -> a file beside the drive.
class PathResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_.Join("C/DIR"));
    testkit::WriteHostFile(tmp_.Join("C/DIR/FILE"), "x");
    testkit::WriteHostFile(tmp_.Join("X"), "out");
    fs::create_symlink("DIR/FILE", tmp_.Join("C/IN"));
    fs::create_symlink(tmp_.Join("X"), tmp_.Join("C/OUT"));
    config_.drive_roots[2] = tmp_.Join("C");
    resolver_ = std::make_unique<PathResolver>(config_, index_);
  }
  DosError Locate(std::string_view path, LocatedEntry* e) {
    DosPath p;
    if (DosError err = MakeDosPath(path, 2, cwd_, &p)) return err;
    return resolver_->Locate(p, e);
  }
  testkit::TempDir tmp_;
  BootConfig config_;
  DirIndexCache index_;
  std::array<std::string, 26> cwd_;
  std::unique_ptr<PathResolver> resolver_;
};

TEST_F(PathResolverTest, LinkAtTheLastNameIsLocatedAsItselfAndFollowedApart) {
  LocatedEntry e;
  ASSERT_EQ(Locate("in", &e), kOk);
  EXPECT_TRUE(e.is_link());
  EXPECT_EQ(e.name, "IN");
  EXPECT_TRUE(e.in_root());
  HostObject obj;
  ASSERT_TRUE(resolver_->Follow(e, &obj));
  EXPECT_TRUE(obj.exists);
  EXPECT_TRUE(S_ISREG(obj.st.st_mode));
  EXPECT_EQ(obj.host, tmp_.Join("C/DIR/FILE"));

  ASSERT_EQ(Locate("OUT", &e), kOk);
  EXPECT_TRUE(e.is_link());
  EXPECT_FALSE(resolver_->Follow(e, &obj));  // out of the drive: DOS cannot see it
}

TEST_F(PathResolverTest, MissingNameDirectoryAndRoot) {
  LocatedEntry e;
  ASSERT_EQ(Locate("dir\\new.txt", &e), kOk);
  EXPECT_FALSE(e.exists);
  EXPECT_EQ(e.name, "new.txt");  // as written
  EXPECT_EQ(e.chain, std::vector<std::string>{"DIR"});
  EXPECT_EQ(Locate("NONE\\X", &e), kPathNotFound);
  EXPECT_EQ(Locate("DIR\\FILE\\X", &e), kPathNotFound);

  ASSERT_EQ(Locate("dir\\.", &e), kOk);  // the directory, in its parent
  EXPECT_TRUE(e.exists);
  EXPECT_EQ(e.name, "DIR");
  EXPECT_TRUE(e.chain.empty());
  EXPECT_EQ(e.names, std::vector<std::string>{"DIR"});

  ASSERT_EQ(Locate("DIR\\..", &e), kOk);
  EXPECT_TRUE(e.is_root());
  EXPECT_TRUE(e.name.empty());
}

// Directories on the way are opened at once when they stand as written, or
// found one name at a time when not: both give the same entry, and a tree
// another program changes between two lookups is seen as it is then.
TEST_F(PathResolverTest, DirectoriesOnTheWayAreFoundHoweverTheyStand) {
  fs::create_directories(tmp_.Join("C/A/B"));
  fs::create_directories(tmp_.Join("C/A/Z"));
  testkit::WriteHostFile(tmp_.Join("C/A/B/F"), "x");
  testkit::WriteHostFile(tmp_.Join("C/A/Z/F"), "z");
  fs::create_directory_symlink("B", tmp_.Join("C/A/LINK"));
  fs::create_directory_symlink(tmp_.Join(""), tmp_.Join("C/A/OUTL"));
  struct Case {
    std::string_view path;
    DosError err;
    std::vector<std::string> chain;
  };
  const Case cases[] = {
      {"A\\B\\F", kOk, {"A", "B"}},
      {"a\\b\\f", kOk, {"A", "B"}},
      {"A\\LINK\\F", kOk, {"A", "B"}},
      {"A\\Z\\..\\B\\F", kOk, {"A", "B"}},
      {"A\\B\\F\\X", kPathNotFound, {}},
      {"A\\OUTL\\X", kPathNotFound, {}},
      {"A\\NONE\\X", kPathNotFound, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    LocatedEntry e;
    ASSERT_EQ(Locate(c.path, &e), c.err);
    if (c.err != kOk) continue;
    EXPECT_TRUE(e.exists);
    EXPECT_EQ(e.chain, c.chain);
    EXPECT_EQ(e.name, "F");
  }
  auto chain_of_f = [&] {
    LocatedEntry e;
    EXPECT_EQ(Locate("A\\B\\F", &e), kOk);
    return e.chain;
  };
  EXPECT_EQ(chain_of_f(), (std::vector<std::string>{"A", "B"}));
  fs::rename(tmp_.Join("C/A/B"), tmp_.Join("C/A/b"));
  EXPECT_EQ(chain_of_f(), (std::vector<std::string>{"A", "b"}));
  fs::remove_all(tmp_.Join("C/A/b"));
  fs::create_directory_symlink("Z", tmp_.Join("C/A/B"));
  EXPECT_EQ(chain_of_f(), (std::vector<std::string>{"A", "Z"}));
  fs::remove(tmp_.Join("C/A/B"));
  LocatedEntry e;
  EXPECT_EQ(Locate("A\\B\\F", &e), kPathNotFound);
}

}  // namespace
}  // namespace machine
