// Holds on directory entries: every DOS path to an archive meets the one
// hold, which outlasts the file under the name and reaches no child.
#include "machine/host_entry_holds.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "machine/host_dos.h"
#include "tests/testkit/test_machine.h"

namespace machine {
namespace {

namespace fs = std::filesystem;

// Machine one is the test machine (C: holds ARCS); machine two has C: on
// ARCS itself and D: on the first one's C:, as two runs whose drives overlap.
class EntryHoldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tm_.DrivePath('C', "ARCS"));
    tm_.WriteFile('C', "ARCS/X.ARC", "x");
    tm_.WriteFile('C', "ARCS/Y.ARC", "y");
    fs::create_symlink("X.ARC", tm_.DrivePath('C', "ARCS/LINK.ARC"));
    BootConfig config = tm_.config();
    config.drive_roots[2] = tm_.DrivePath('C', "ARCS");
    config.drive_roots[3] = tm_.DrivePath('C');
    config.host_cwd = config.drive_roots[2];
    std::string error;
    two_ = HostDos::Boot(config, &error);
    ASSERT_TRUE(two_) << error;
  }
  DosError HoldTwo(std::string_view path) {
    Word hold = 0;
    DosError err = two_->HoldEntry(path, &hold);
    if (err == kOk) {
      EXPECT_EQ(two_->ReleaseEntry(hold), kOk);
    }
    return err;
  }

  testkit::TestMachine tm_;
  std::unique_ptr<HostDos> two_;
};

TEST_F(EntryHoldsTest, EveryPathToTheEntryMeetsTheOneHold) {
  Word hold = 0;
  ASSERT_EQ(tm_.dos().HoldEntry("C:\\ARCS\\X.ARC", &hold), kOk);
  for (const char* path : {"C:\\X.ARC", "c:\\x.arc", "D:\\ARCS\\X.ARC", "C:\\LINK.ARC", "D:\\ARCS\\..\\ARCS\\X.ARC"}) {
    EXPECT_EQ(HoldTwo(path), kSharingViolation) << path;
  }
  Word again = 0;
  EXPECT_EQ(tm_.dos().HoldEntry("C:\\ARCS\\LINK.ARC", &again), kSharingViolation);
  EXPECT_EQ(HoldTwo("C:\\Y.ARC"), kOk);  // another entry of the same folder
  EXPECT_EQ(HoldTwo("C:\\NONE.ARC"), kFileNotFound);
  EXPECT_EQ(tm_.dos().ReleaseEntry(hold), kOk);
  EXPECT_EQ(tm_.dos().ReleaseEntry(hold), kInvalidHandle);
  EXPECT_EQ(HoldTwo("C:\\X.ARC"), kOk);
}

TEST_F(EntryHoldsTest, TheHoldOutlastsTheFileAndReachesNoChild) {
  Word hold = 0;
  ASSERT_EQ(tm_.dos().HoldEntry("C:\\ARCS\\X.ARC", &hold), kOk);
  // A packer's replacement: another file renamed over the name.
  tm_.WriteFile('C', "ARCS/NEW", "new");
  fs::rename(tm_.DrivePath('C', "ARCS/NEW"), tm_.DrivePath('C', "ARCS/X.ARC"));
  EXPECT_EQ(HoldTwo("C:\\X.ARC"), kSharingViolation);
  // Every descriptor of the registry is closed on exec.
  const std::string registry = HostEntryHolds::RegistryPath();
  int registry_fds = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    fs::path target = fs::read_symlink(e.path(), ec);
    if (ec || target.string().rfind(registry, 0) != 0) continue;
    ++registry_fds;
    int fd = std::stoi(e.path().filename().string());
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << target;
  }
  EXPECT_GE(registry_fds, 1);
  EXPECT_EQ(tm_.dos().ReleaseEntry(hold), kOk);
  EXPECT_EQ(HoldTwo("C:\\X.ARC"), kOk);
}

}  // namespace
}  // namespace machine
