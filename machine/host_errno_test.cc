// Every host error a service can meet, as the DOS code a program sees.
#include "machine/host_errno.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace machine {
namespace {

TEST(HostErrnoTest, EachHostErrorHasItsCode) {
  struct Case {
    int err;
    DosError code;
  };
  const Case cases[] = {
      {ENOSPC, kDiskFull},  // blocks or inodes, from a write, a create, O_TMPFILE, link or rename
      {EDQUOT, kDiskFull},
      {EROFS, kWriteProtected},
      {EIO, kIoFailure},
      {EACCES, kAccessDenied},
      {EPERM, kAccessDenied},
      {EISDIR, kAccessDenied},
      {ETXTBSY, kAccessDenied},
      {EMFILE, kTooManyOpenFiles},
      {ENFILE, kTooManyOpenFiles},
      {ENOTDIR, kPathNotFound},
      {ENAMETOOLONG, kPathNotFound},
      {ELOOP, kPathNotFound},
      {EXDEV, kNotSameDevice},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosErrorOf(c.err, kFileNotFound), c.code) << "errno " << c.err;
    EXPECT_EQ(IsCritical(c.code), c.code == kWriteProtected || c.code == kIoFailure) << "errno " << c.err;
  }
  // A missing name is what the call says it is.
  EXPECT_EQ(DosErrorOf(ENOENT, kFileNotFound), kFileNotFound);
  EXPECT_EQ(DosErrorOf(ENOENT, kPathNotFound), kPathNotFound);
  EXPECT_EQ(CriticalOf(kWriteProtected), kWriteProtect);
  EXPECT_EQ(CriticalOf(kIoFailure), kGeneralFailure);
}

}  // namespace
}  // namespace machine
