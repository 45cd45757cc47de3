/*
 * Exercises record files, attributes, stamps, directory search and directory changes on a
 * simulated machine whose drives are host directories. The tests prepare files through the
 * machine, call the run time and then look at the result and at one of two error channels.
 * Opening, closing, sizing, deleting and directory changes report through PendingIoError, while
 * attributes, stamps and searches set LastDosError.
 */
#include "support/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/runtime.h"
#include "tests/testkit/test_machine.h"

namespace support {
namespace {

using machine::Call;

class FilesTest : public ::testing::Test {
 protected:
  FilesTest() {
    UseMachine(&m_.dos());
    StartRuntime();
  }

  // The program starts in C:\WORK, so relative names such as A1.ARC are found there.
  testkit::TestMachine m_{{.cwd = "WORK"}};
};

TEST_F(FilesTest, RecordFilesOpenForReadingAndWritingAndCountRecords) {
  m_.WriteFile('C', "R.DAT", std::string(300, 'r'));
  RecordFile f;
  BindFile(f, "C:\\R.DAT");
  OpenRecordFile(f, 128);
  ASSERT_EQ(PendingIoError(), 0);
  DWord pos = 0;
  // An odd position away from the start and end shows whether RecordFileSize restores it.
  ASSERT_EQ(Machine().Seek(f.handle, machine::kSeekSet, 7, &pos), machine::kOk);
  // 300 bytes hold two full records of 128; the remaining 44 bytes do not count.
  EXPECT_EQ(RecordFileSize(f), 2u);
  ASSERT_EQ(Machine().Seek(f.handle, machine::kSeekCur, 0, &pos), machine::kOk);
  EXPECT_EQ(pos, 7u);  // the position is kept
  CloseRecordFile(f);
  EXPECT_EQ(PendingIoError(), 0);

  OpenRecordFile(f, 1);
  EXPECT_EQ(RecordFileSize(f), 300u);
  CloseRecordFile(f);

  // The comma operator makes the close run before the code is read.
  EXPECT_EQ((CloseRecordFile(f), PendingIoError()), 103);
  EXPECT_EQ(RecordFileSize(f), 0u);
  EXPECT_EQ(PendingIoError(), 103);
}

TEST_F(FilesTest, RecordFilesRefuseReadOnlyMissingFilesAndDirectories) {
  m_.WriteFile('C', "RO.DAT", "x");
  RecordFile f;
  BindFile(f, "C:\\RO.DAT");
  SetFileAttributes(f, machine::kAttrReadOnly);
  ASSERT_EQ(LastDosError, machine::kOk);
  OpenRecordFile(f, 1);
  // The open asks for reading and writing, so a read-only file is refused even if the caller means
  // only to read.
  EXPECT_EQ(PendingIoError(), machine::kAccessDenied);
  EXPECT_EQ(f.mode, FileMode::kClosed);

  BindFile(f, "C:\\NONE.DAT");
  OpenRecordFile(f, 1);
  EXPECT_EQ(PendingIoError(), machine::kFileNotFound);
  // The directory exists because the fixture starts in it, hence access denied and not file not
  // found.
  BindFile(f, "C:\\WORK");
  OpenRecordFile(f, 1);
  EXPECT_EQ(PendingIoError(), machine::kAccessDenied);
}

TEST_F(FilesTest, AttributesAndStampsSetLastDosError) {
  m_.WriteFile('C', "A.ARC", "a");
  RecordFile f;
  BindFile(f, "C:\\A.ARC");
  SetFileAttributes(f, machine::kAttrReadOnly | machine::kAttrArchive);
  // Masked because the archive bit was set as well.
  EXPECT_EQ(GetFileAttributes(f) & machine::kAttrReadOnly, machine::kAttrReadOnly);
  EXPECT_EQ(LastDosError, machine::kOk);
  SetFileAttributes(f, machine::kAttrArchive);
  EXPECT_EQ(GetFileAttributes(f) & machine::kAttrReadOnly, 0);

  TextFile missing;
  BindFile(missing, "C:\\NONE.ARC");
  EXPECT_EQ(GetFileAttributes(missing), 0);
  EXPECT_EQ(LastDosError, machine::kFileNotFound);

  EXPECT_EQ(GetFileStamp(f), 0u);  // not open
  EXPECT_EQ(LastDosError, machine::kInvalidHandle);
  OpenRecordFile(f, 1);
  // Time comes first, then date. Seconds are stored in units of two, so 2 means 4 seconds, and
  // years count from 1980, so 2001 is stored as 21.
  const DWord stamp = machine::DosStamp{(10 << 11) | (30 << 5) | 2, ((2001 - 1980) << 9) | (5 << 5) | 17}.Packed();
  SetFileStamp(f, stamp);
  EXPECT_EQ(LastDosError, machine::kOk);
  EXPECT_EQ(GetFileStamp(f), stamp);
  // Injects a DOS failure while the file is open, which reaches the error path behind the
  // closed-file check.
  m_.dos().Fail(Call::kGetStamp, machine::kInvalidHandle);
  EXPECT_EQ(GetFileStamp(f), 0u);
  EXPECT_EQ(LastDosError, machine::kInvalidHandle);
  CloseRecordFile(f);
  EXPECT_EQ(PendingIoError(), 0);
}

TEST_F(FilesTest, DeleteAndDirectorySearch) {
  m_.WriteFile('C', "WORK/A1.ARC", "1");
  m_.WriteFile('C', "WORK/A2.ARC", "2");
  SearchRecord rec;
  std::vector<std::string> found;
  // The search ends through LastDosError, which must be tested before rec.name is used; running
  // out of matches is itself an error code.
  for (FindFirstMatch("A*.ARC", 0, rec); LastDosError == machine::kOk; FindNextMatch(rec)) found.push_back(rec.name);
  EXPECT_EQ(found, (std::vector<std::string>{"A1.ARC", "A2.ARC"}));
  EXPECT_EQ(LastDosError, machine::kNoMoreFiles);

  TextFile f;
  BindFile(f, "A1.ARC");
  DeleteFile(f);
  EXPECT_EQ(PendingIoError(), 0);
  EXPECT_FALSE(std::filesystem::exists(m_.DrivePath('C', "WORK/A1.ARC")));
  DeleteFile(f);
  EXPECT_EQ(PendingIoError(), machine::kFileNotFound);
}

TEST_F(FilesTest, CurrentDirectoryOfADrive) {
  EXPECT_EQ(GetCurrentDir(0), "C:\\WORK");
  EXPECT_EQ(GetCurrentDir(3), "C:\\WORK");
  // Drive B is at its root, so nothing follows the backslash.
  EXPECT_EQ(GetCurrentDir(2), "B:\\");
  EXPECT_EQ(GetCurrentDir(5), "E:\\");  // unmapped: no path
}

TEST_F(FilesTest, ChangeDirForms) {
  std::filesystem::create_directories(m_.DrivePath('B', "ARCS/SUB"));
  std::filesystem::create_directories(m_.DrivePath('C', "WORK/DEEP"));
  struct Case {
    const char* path;
    machine::DosError error;
    const char* current;  // GetCurrentDir(0) afterwards
  };
  // The rows run in order and each starts where the one before it ended, so they cannot be
  // reordered freely. Q: is in the range of letters but fails when the drive is read back, while
  // 1: gives drive number -16 and fails the range check.
  const std::vector<Case> cases = {
      {"", machine::kOk, "C:\\WORK"},
      {"DEEP", machine::kOk, "C:\\WORK\\DEEP"},
      {"\\WORK", machine::kOk, "C:\\WORK"},
      {"B:", machine::kOk, "B:\\"},
      {"C:", machine::kOk, "C:\\WORK"},
      {"b:\\ARCS", machine::kOk, "B:\\ARCS"},
      {"C:", machine::kOk, "C:\\WORK"},
      {"B:", machine::kOk, "B:\\ARCS"},  // the drive keeps its directory
      {"SUB", machine::kOk, "B:\\ARCS\\SUB"},
      {"C:\\NOSUCH", machine::kPathNotFound, "C:\\WORK"},  // the drive stays selected
      {"Q:", machine::kInvalidDrive, "C:\\WORK"},
      {"Q:\\X", machine::kInvalidDrive, "C:\\WORK"},
      {"1:", machine::kInvalidDrive, "C:\\WORK"},
      {"NOSUCH", machine::kPathNotFound, "C:\\WORK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ChangeDir(c.path);
    EXPECT_EQ(PendingIoError(), c.error);
    EXPECT_EQ(GetCurrentDir(0), c.current);
  }
  // The later moves on C: have not touched the directory kept for B:.
  EXPECT_EQ(GetCurrentDir(2), "B:\\ARCS\\SUB");
}

TEST_F(FilesTest, MakeAndRemoveDirLeaveFailuresPending) {
  MakeDir("C:\\NEW");
  EXPECT_EQ(PendingIoError(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(m_.DrivePath('C', "NEW")));
  MakeDir("C:\\NEW");
  EXPECT_NE(PendingIoError(), 0);
  RemoveDir("C:\\NEW");
  EXPECT_EQ(PendingIoError(), 0);
  RemoveDir("C:\\NEW");
  EXPECT_NE(PendingIoError(), 0);
  // NEW was removed above, so only the injected critical error can make this call fail. Write
  // protect is critical error 0, which gives 150 + 0.
  m_.dos().FailCritical(Call::kMakeDir, machine::kWriteProtect);
  MakeDir("C:\\NEW");
  EXPECT_EQ(PendingIoError(), 150);
}

}  // namespace
}  // namespace support
