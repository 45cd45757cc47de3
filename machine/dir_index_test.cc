#include "machine/dir_index.h"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "machine/host_files.h"
#include "tests/testkit/test_machine.h"

namespace machine {
namespace {

using testkit::TempDir;
using testkit::WriteHostFile;

TEST(DirIndexTest, FindsTheSmallestOfTheNamesThatHoldLowerCase) {
  TempDir tmp;
  for (const char* name : {"temp.x", "Temp.x", "tEMP.x", "TEMP.X", "other", "a b"}) {
    WriteHostFile(tmp.Join(name), "");
  }
  DirIndexCache index;
  struct Case {
    const char* name;
    DirIndexCache::Lookup lookup;
    const char* host;
  } cases[] = {
      {"TEMP.X", DirIndexCache::Lookup::kFound, "Temp.x"},  // the all-upper name is the caller's probe
      {"temp.X", DirIndexCache::Lookup::kFound, "Temp.x"},
      {"OTHER", DirIndexCache::Lookup::kFound, "other"},
      {"OTHE", DirIndexCache::Lookup::kMissing, ""},
      {"OTHERS", DirIndexCache::Lookup::kMissing, ""},
      {"A B", DirIndexCache::Lookup::kMissing, ""},  // invisible to DOS
  };
  for (const Case& c : cases) {
    std::string host;
    EXPECT_EQ(index.Find(tmp.path(), c.name, &host), c.lookup) << c.name;
    if (c.lookup == DirIndexCache::Lookup::kFound) {
      EXPECT_EQ(host, c.host) << c.name;
    }
  }
  EXPECT_EQ(index.builds(), 1);

  std::string host;
  EXPECT_EQ(index.Find(tmp.Join("missing"), "x", &host), DirIndexCache::Lookup::kNoDirectory);
  EXPECT_EQ(index.Find(tmp.Join("other"), "x", &host), DirIndexCache::Lookup::kNoDirectory);
}

TEST(DirIndexTest, RebuiltOnlyWhenTheDirectoryChanges) {
  TempDir tmp;
  WriteHostFile(tmp.Join("one"), "");
  DirIndexCache index;
  std::string host;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(index.Find(tmp.path(), "ONE", &host), DirIndexCache::Lookup::kFound);
  EXPECT_EQ(index.builds(), 1);
  WriteHostFile(tmp.Join("two"), "");
  EXPECT_EQ(index.Find(tmp.path(), "TWO", &host), DirIndexCache::Lookup::kFound);
  EXPECT_EQ(host, "two");
  EXPECT_EQ(index.builds(), 2);
}

// A pass that a directory search made anyway serves as the index; one made
// before a change to the directory does not.
TEST(DirIndexTest, PassOfASearchServesUntilTheDirectoryChanges) {
  TempDir tmp;
  WriteHostFile(tmp.Join("seen.txt"), "");
  struct stat st;
  ASSERT_EQ(stat(tmp.path().c_str(), &st), 0);
  DirIndexCache index;
  DirIndexCache::Pass pass = index.BeginPass(tmp.path(), st);
  for (const char* n : {".", "..", "seen.txt"}) pass.Offer(n);
  index.EndPass(tmp.path(), std::move(pass));
  std::string host;
  EXPECT_EQ(index.Find(tmp.path(), "SEEN.TXT", &host), DirIndexCache::Lookup::kFound);
  EXPECT_EQ(index.builds(), 0);

  pass = index.BeginPass(tmp.path(), st);  // as stat saw it before this change
  WriteHostFile(tmp.Join("later.txt"), "");
  pass.Offer("seen.txt");
  index.EndPass(tmp.path(), std::move(pass));
  EXPECT_EQ(index.Find(tmp.path(), "LATER.TXT", &host), DirIndexCache::Lookup::kFound);
  EXPECT_EQ(index.builds(), 1);
}

// Through the file services: an upper-case name is found by probing it
// directly, and wins over every other case form, as the smallest by bytes.
TEST(DirIndexTest, UpperCaseFormIsProbedBeforeTheIndex) {
  TempDir tmp;
  mkdir(tmp.Join("C").c_str(), 0755);
  BootConfig config;
  config.drive_roots[2] = tmp.Join("C");
  config.host_cwd = config.drive_roots[2];
  HostFiles files(config);
  WriteHostFile(tmp.Join("C/Temp.$$$"), "");
  std::string host;
  ASSERT_EQ(files.HostPath("temp.$$$", &host), kOk);
  EXPECT_EQ(host, tmp.Join("C/Temp.$$$"));
  WriteHostFile(tmp.Join("C/TEMP.$$$"), "");
  ASSERT_EQ(files.HostPath("temp.$$$", &host), kOk);
  EXPECT_EQ(host, tmp.Join("C/TEMP.$$$"));
  ASSERT_EQ(files.HostPath("Temp.$$$", &host), kOk);
  EXPECT_EQ(host, tmp.Join("C/Temp.$$$"));  // the exact name first
}

}  // namespace
}  // namespace machine
