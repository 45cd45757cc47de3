#include "machine/dir_search.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/testkit/test_machine.h"

namespace machine {
namespace {

// Enough names to fill several blocks of the snapshot's name store: every
// one must come back once, in byte order, with none cut at a block's end.
TEST(SearchTableTest, ManyNamesComeBackWholeAndSorted) {
  testkit::TempDir tmp;
  std::vector<std::string> expected;
  for (int i = 0; i < 4000; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "N%04d_%s.ARC", (i * 7919) % 4000,
                  i % 3 ? "a_name_long_enough_to_fill_blocks_soon" : "x");
    testkit::WriteHostFile(tmp.Join(name), "");
    expected.push_back(name);
  }
  testkit::WriteHostFile(tmp.Join("OTHER.TXT"), "");
  std::sort(expected.begin(), expected.end());
  std::size_t bytes = 0;
  for (const std::string& n : expected) bytes += n.size() + 1;
  ASSERT_GT(bytes, 2u << 16);  // more than two 64 KiB blocks of names

  SearchTable table;
  DWord id = table.Start(tmp.path(), tmp.path(), false, "*.ARC", 0);
  ASSERT_NE(id, 0u);
  std::vector<std::string> got;
  SearchRecord rec;
  while (table.Next(id, &rec)) got.push_back(rec.name);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(table.open_count(), 0u);
}

}  // namespace
}  // namespace machine

namespace machine {
namespace {

// A snapshot larger than a run is sorted in runs on a temporary file and
// merged on the walk; without a temporary directory it stays in memory.
// Either way the walk is the one of a snapshot held whole.
TEST(SearchTableTest, SpilledRunsMergeIntoTheSameWalk) {
  testkit::TempDir tmp;
  std::filesystem::create_directory(tmp.Join("sub"));
  std::vector<std::string> expected{".", ".."};
  std::vector<std::string> names;
  for (int i = 0; i < 61; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%02d%s.ARC", (i * 37) % 61, i % 2 ? "" : "_LONGER");
    testkit::WriteHostFile(tmp.Join(std::string("sub/") + name), "");
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  expected.insert(expected.end(), names.begin(), names.end());

  auto walk = [&](std::size_t run_names, const char* tmpdir) {
    std::size_t saved = SearchTable::run_names;
    SearchTable::run_names = run_names;
    std::string saved_tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", tmpdir, 1);
    SearchTable table;
    DWord id = table.Start(tmp.Join("sub"), tmp.path(), true, "*.*", kAttrDirectory);
    SearchTable::run_names = saved;
    if (saved_tmp.empty()) unsetenv("TMPDIR"); else setenv("TMPDIR", saved_tmp.c_str(), 1);
    std::vector<std::string> got;
    SearchRecord rec;
    while (id != 0 && table.Next(id, &rec)) got.push_back(rec.name);
    return got;
  };
  EXPECT_EQ(walk(1000, tmp.path().c_str()), expected);
  EXPECT_EQ(walk(7, tmp.path().c_str()), expected);   // nine runs, the last one short
  EXPECT_EQ(walk(61, tmp.path().c_str()), expected);  // one whole run
  EXPECT_EQ(walk(7, "/no/such/dir"), expected);       // no temporary file: all in memory
  // The runs' file has no name: nothing is left in the temporary directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 1);
}

}  // namespace
}  // namespace machine
