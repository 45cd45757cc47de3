// Archives to 4 GiB - 1 bytes, the format's limit, and what lies past it:
// sparse files on the machine's drive, so that gigabytes cost no disk, and
// cases that seek past the holes rather than read them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "arcfmt/archive/archive_testing.h"
#include "arcfmt/archive/reader.h"
#include "archivers/dos_stream.h"
#include "archivers/rewrite.h"
#include "archivers/test_support.h"
#include "machine/fault_dos.h"

namespace archivers {
namespace {

using arcfmt::testing::Bytes;
using testing_support::ArchiverFixture;
using testing_support::HostNames;
using testing_support::MakeArchive;

constexpr std::uint32_t kTwoAndAHalfGiB = 0xA000'0000u;

/// A file of size bytes on the host, all holes but for the pieces written.
struct Piece {
  std::uint64_t at;
  Bytes bytes;
};
void MakeSparse(const std::string& host, std::uint64_t size, const std::vector<Piece>& pieces) {
  int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << host;
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  for (const Piece& p : pieces) {
    ASSERT_EQ(pwrite(fd, p.bytes.data(), p.bytes.size(), static_cast<off_t>(p.at)),
              static_cast<ssize_t>(p.bytes.size()));
  }
  close(fd);
}

/// BIG.DAT of method, its data a hole of size zeros, then SMALL.TXT and the end entry.
std::vector<Piece> BigThenSmall(int method, std::uint32_t size) {
  Bytes tail = arcfmt::testing::EntryBytes(arcfmt::kStored, "SMALL.TXT", arcfmt::testing::ToBytes("hello"));
  arcfmt::testing::Append(&tail, arcfmt::testing::EndEntry());
  return {{0, arcfmt::testing::HeaderBytes(method, "BIG.DAT", size, size, 0)},  // zeros have CRC 0
          {arcfmt::kHeaderSize + std::uint64_t{size}, tail}};
}
std::uint64_t BigThenSmallSize(std::uint32_t size) {
  return 2 * arcfmt::kHeaderSize + std::uint64_t{size} + 5 + arcfmt::kEndEntrySize;
}

class LargeArchiveTest : public ArchiverFixture {
 protected:
  std::string Host(std::string_view relative) { return tm_.DrivePath('C', relative); }
  struct timespec Modified(std::string_view relative) {
    struct stat st {};
    EXPECT_EQ(stat(Host(relative).c_str(), &st), 0);
    return st.st_mtim;
  }
};

// Past 2 GiB the members are listed, and the one after a member skipped by
// its size is tested: no read error there.
TEST_F(LargeArchiveTest, MembersPast2GiBAreListedAndTested) {
  MakeSparse(Host("ARCS/LIST.ARC"), BigThenSmallSize(kTwoAndAHalfGiB), BigThenSmall(arcfmt::kStored, kTwoAndAHalfGiB));
  ASSERT_EQ(Unpack("/V C:\\ARCS\\LIST.ARC").status, kExitDone) << err_;
  for (const char* word : {"BIG.DAT", "2684354560", "SMALL.TXT", "2 file(s)"}) {
    EXPECT_NE(out_.find(word), std::string::npos) << word << "\n" << out_;
  }
  // A method not decoded is passed over by its size (reading 2.5 GiB through
  // the CRC would be the slow way to the same offset).
  MakeSparse(Host("ARCS/TEST.ARC"), BigThenSmallSize(kTwoAndAHalfGiB), BigThenSmall(12, kTwoAndAHalfGiB));
  EXPECT_EQ(Unpack("/T C:\\ARCS\\TEST.ARC").status, kExitDamaged);
  EXPECT_NE(out_.find("SMALL.TXT     OK"), std::string::npos) << out_;
  EXPECT_NE(err_.find("cannot be tested: unsupported method 12 (BIG.DAT"), std::string::npos) << err_;
  EXPECT_EQ(err_.find("read error"), std::string::npos) << err_;
}

// The archivers' stream reads at every offset to 4 GiB - 1, in any order.
TEST_F(LargeArchiveTest, TheFileStreamReadsToTheLastPosition) {
  MakeSparse(Host("ARCS/EDGE.BIN"), machine::kMaxPosition,
             {{0x8000'0005u, {'t', 'w', 'o'}}, {0xC000'0000u, {'t', 'h', 'r', 'e', 'e'}}, {0xFFFF'FFFEu, {'Z'}}});
  machine::Word handle = 0;
  ASSERT_EQ(tm_.dos().Open("C:\\ARCS\\EDGE.BIN", machine::kOpenRead, &handle), machine::kOk);
  DosFile file(tm_.dos(), handle);
  ASSERT_EQ(file.Measure(), machine::kOk);
  EXPECT_EQ(file.Size(), machine::kMaxPosition);
  struct Read {
    std::uint64_t at;
    std::size_t n;
    std::string want;
  };
  const Read reads[] = {{0xC000'0000u, 5, "three"}, {0x8000'0005u, 3, "two"}, {0xFFFF'FFFEu, 8, "Z"}, {0, 1, std::string(1, '\0')}};
  for (const Read& r : reads) {
    std::uint8_t buffer[8] = {};
    std::size_t got = 0;
    ASSERT_TRUE(file.ReadAt(r.at, buffer, r.n, &got)) << r.at << ": DOS error " << file.error();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), r.want) << r.at;
  }
  tm_.dos().Close(handle);
}

// A file longer than any ARC archive, the archive of a member of 4 GiB - 1
// bytes among them, is refused as too large by every command, never called
// damaged, and left as it was; so is a file too large to become a member.
TEST_F(LargeArchiveTest, WhatPassesTheLimitIsRefusedAsTooLarge) {
  const std::uint32_t kLargestMember = machine::kMaxPosition;
  MakeSparse(Host("ARCS/HUGE.ARC"), BigThenSmallSize(kLargestMember), BigThenSmall(arcfmt::kStored, kLargestMember));
  Put("SRC/A.TXT", "a");
  const struct timespec before = Modified("ARCS/HUGE.ARC");
  struct Case {
    Role role;
    const char* tail;
    const char* input;
  };
  const Case cases[] = {{Role::kUnpacker, "/T C:\\ARCS\\HUGE.ARC", ""},
                        {Role::kUnpacker, "/V C:\\ARCS\\HUGE.ARC", ""},
                        {Role::kUnpacker, "-r C:\\ARCS\\HUGE.ARC C:\\OUT", ""},
                        {Role::kPacker, "-d C:\\ARCS\\HUGE.ARC SMALL.TXT", ""},
                        {Role::kPacker, "-x C:\\ARCS\\HUGE.ARC", "a comment\r\n"},
                        {Role::kPacker, "-a C:\\ARCS\\HUGE.ARC C:\\SRC\\A.TXT", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(Scene::Run(c.role, c.tail, nullptr, c.input).status, kExitRefused) << c.tail << "\n" << err_;
    EXPECT_NE(err_.find("C:\\ARCS\\HUGE.ARC: too large for an ARC archive"), std::string::npos) << c.tail << ": " << err_;
    EXPECT_EQ(err_.find("damaged"), std::string::npos) << c.tail << ": " << err_;
  }
  const struct timespec after = Modified("ARCS/HUGE.ARC");
  EXPECT_TRUE(after.tv_sec == before.tv_sec && after.tv_nsec == before.tv_nsec);
  EXPECT_EQ(std::filesystem::file_size(Host("ARCS/HUGE.ARC")), BigThenSmallSize(kLargestMember));
  EXPECT_EQ(HostNames(Host("ARCS")), std::vector<std::string>{"HUGE.ARC"});
  EXPECT_TRUE(HostNames(Host("OUT")).empty());

  const std::string small = MakeArchive({{"A.TXT", "a"}});
  Put("ARCS/SMALL.ARC", small);
  MakeSparse(Host("SRC/HUGE.DAT"), std::uint64_t{machine::kMaxPosition} + 1, {});
  EXPECT_EQ(Pack("-a C:\\ARCS\\SMALL.ARC C:\\SRC\\HUGE.DAT").status, kExitRefused) << err_;
  EXPECT_NE(err_.find("HUGE.DAT: larger than 4 GiB - 1 bytes"), std::string::npos) << err_;
  EXPECT_EQ(Get("ARCS/SMALL.ARC"), small);
}

/// Takes every write to a new archive without keeping it: a disk with room
/// for 4 GiB that costs none.
class BottomlessDos : public machine::DosWrapper {
 public:
  using DosWrapper::DosWrapper;
  machine::DosError ReplaceBegin(std::string_view path, machine::Word* handle) override {
    machine::DosError err = DosWrapper::ReplaceBegin(path, handle);
    if (err == machine::kOk) sibling_ = *handle;
    return err;
  }
  machine::DosError Write(machine::Word handle, const void* buffer, machine::Word count, machine::Word* done) override {
    if (handle != sibling_) return DosWrapper::Write(handle, buffer, count, done);
    *done = count;
    return machine::kOk;
  }

 private:
  machine::Word sibling_ = 0xFFFF;
};

// A rewrite whose new archive would pass 4 GiB - 1 bytes (here: a comment
// given to an archive of exactly that length) is refused before its commit,
// with exit 2, and leaves the archive and its directory as they were.
TEST_F(LargeArchiveTest, ARewritePastTheLimitIsRefusedBeforeItsCommit) {
  const std::string old = MakeArchive({{"A.TXT", "a"}});
  Put("ARCS/X.ARC", old);
  arcfmt::testing::HoleFile largest = arcfmt::testing::LargestArchive();
  FillArchive fill = [&](arcfmt::ArchiveWriter& writer) -> arcfmt::Status {
    arcfmt::ArchiveReader reader(largest);
    arcfmt::Entry entry;
    while (reader.Next(&entry).ok() && !entry.end) {
      if (arcfmt::Status s = writer.CopyEntry(reader); !s.ok()) return s;
    }
    return {};
  };
  arcfmt::Comments comments;
  ASSERT_TRUE(comments.SetArchiveComment("one comment too many"));
  BottomlessDos dos(tm_.dos());
  JobContext ctx{dos, "PKPAK.EXE"};
  ::testing::internal::CaptureStderr();
  JobEnd end = Rewrite(ctx, "C:\\ARCS\\X.ARC", fill, comments, nullptr, 2);
  err_ = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(end.status, kExitRefused) << err_;
  EXPECT_NE(err_.find("C:\\ARCS\\X.ARC: the new archive would be larger than 4 GiB - 1 bytes"), std::string::npos)
      << err_;
  EXPECT_EQ(Get("ARCS/X.ARC"), old);
  EXPECT_EQ(HostNames(Host("ARCS")), std::vector<std::string>{"X.ARC"});
}

}  // namespace
}  // namespace archivers
