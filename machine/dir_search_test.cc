#include "machine/dir_search.h"

#include <algorithm>
#include <cstdio>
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
