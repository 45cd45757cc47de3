// Holds on directory entries: every DOS path to an archive meets the one
// hold, which outlasts the file under the name and reaches no child.
#include "machine/host_entry_holds.h"

#include <dirent.h>
#include <linux/magic.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/wait.h>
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

// Another process sees the hold, and one that dies without letting go
// leaves nothing that stands in the next run's way. The registry is the
// same for both, on a tmpfs where the host has one at /dev/shm.
TEST_F(EntryHoldsTest, AnotherProcessSeesTheHoldUntilItsHolderDies) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    Word hold = 0;
    const char held = tm_.dos().HoldEntry("C:\\ARCS\\X.ARC", &hold) == kOk ? 'y' : 'n';
    if (write(ready[1], &held, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  EXPECT_EQ(held, 'y');
  EXPECT_EQ(HoldTwo("C:\\X.ARC"), kSharingViolation);
  EXPECT_EQ(HoldTwo("C:\\Y.ARC"), kOk);
  kill(holder, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_EQ(HoldTwo("C:\\X.ARC"), kOk);

  struct statfs shm;
  const bool shm_tmpfs = statfs("/dev/shm", &shm) == 0 && shm.f_type == TMPFS_MAGIC;
  EXPECT_EQ(HostEntryHolds::RegistryParent(), shm_tmpfs ? "/dev/shm" : "/tmp");
  struct stat registry;
  ASSERT_EQ(stat(HostEntryHolds::RegistryPath().c_str(), &registry), 0);
  EXPECT_EQ(registry.st_uid, geteuid());
  EXPECT_EQ(registry.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace machine
