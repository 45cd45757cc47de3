#include "archivers/archiver_entry.h"

#include <gtest/gtest.h>

#include <string>

namespace archivers {
namespace {

// The installed program is one file under four names: the name it is
// started under decides what it does and how its messages name it.
TEST(ArchiverByName, TheFourNamesInAnyCaseWithOrWithoutTheExtension) {
  struct Case {
    const char* path;
    Role role;
    std::string dos_name;
  } cases[] = {
      {"/usr/bin/PKUNPAK.EXE", Role::kUnpacker, "PKUNPAK.EXE"},
      {"PKXARC.EXE", Role::kUnpacker, "PKXARC.EXE"},
      {"/opt/x/bin/pkpak.exe", Role::kPacker, "PKPAK.EXE"},
      {"/usr/local/bin/pkarc", Role::kPacker, "PKARC.EXE"},
  };
  for (const Case& c : cases) {
    ArchiverName name{};
    ASSERT_TRUE(ArchiverByName(c.path, &name)) << c.path;
    EXPECT_EQ(name.role, c.role) << c.path;
    EXPECT_EQ(name.dos_name, c.dos_name) << c.path;
  }
}

TEST(ArchiverByName, OtherNamesAreRefused) {
  for (const char* path : {"", "/usr/bin/", "/usr/bin/PKPAK.EXE.OLD", "/tmp/PKPAKX", "/bin/PK.EXE",
                           "/PKUNPAK.EXE/other", "archiver"}) {
    ArchiverName name{};
    EXPECT_FALSE(ArchiverByName(path, &name)) << path;
  }
}

}  // namespace
}  // namespace archivers
