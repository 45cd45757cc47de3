#include "arcfmt/archive/reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "arcfmt/archive/archive_testing.h"
#include "arcfmt/archive/writer.h"

namespace arcfmt {
namespace {

using namespace arcfmt::testing;

// Two stored members and the end entry: A.TXT at 0, B.TXT at 34, the end at 73.
Bytes TwoMembers() {
  Bytes a;
  Append(&a, EntryBytes(kStored, "A.TXT", ToBytes("hello")));
  Append(&a, EntryBytes(kStored, "B.TXT", ToBytes("world, again")));
  Append(&a, EndEntry());
  return a;
}
constexpr std::uint64_t kSecond = kHeaderSize + 5;
constexpr std::uint64_t kEndAt = kSecond + kHeaderSize + 12;

// Reads every entry and tests every member; the first error.
Status Walk(const Bytes& archive, int* members = nullptr) {
  MemoryFile file(archive.data(), archive.size());
  return TestArchive(file, members);
}

TEST(Reader, SoundArchiveListsAndTests) {
  Bytes a = TwoMembers();
  MemoryFile file(a.data(), a.size());
  ArchiveReader reader(file);
  Entry e;
  ASSERT_TRUE(reader.Next(&e).ok());
  EXPECT_EQ(e.header.Name(), "A.TXT");
  EXPECT_EQ(e.data_offset, kHeaderSize);
  VectorSink out;
  ASSERT_TRUE(reader.Extract(out).ok());
  EXPECT_EQ(out.bytes, ToBytes("hello"));
  ASSERT_TRUE(reader.Next(&e).ok());
  EXPECT_EQ(e.offset, kSecond);
  ASSERT_TRUE(reader.Next(&e).ok());
  EXPECT_TRUE(e.end);
  EXPECT_EQ(reader.end_offset(), kEndAt + 2);
  int members = 0;
  EXPECT_TRUE(Walk(a, &members).ok());
  EXPECT_EQ(members, 2);
}

// Each way an archive can be malformed is its own error, named with the
// member (where there is one) and the offset where it was found.
TEST(Reader, StrictnessTable) {
  struct Row {
    const char* what;
    std::function<Bytes()> build;
    Error error;
    const char* member;
    std::uint64_t offset;
  };
  const Row rows[] = {
      {"empty file", [] { return Bytes{}; }, Error::kNotArchive, "", 0},
      {"first byte no marker", [] { Bytes a = TwoMembers(); a[0] = 'M'; return a; }, Error::kNotArchive, "", 0},
      {"a byte between entries",
       [] { Bytes a = TwoMembers(); a.insert(a.begin() + kSecond, 0); return a; }, Error::kBadHeader, "", kSecond},
      {"marker at the end of the file",
       [] { Bytes a = TwoMembers(); a.resize(kSecond + 1); return a; }, Error::kTruncatedHeader, "", kSecond},
      {"file ends inside a header",
       [] { Bytes a = TwoMembers(); a.resize(kSecond + 20); return a; }, Error::kTruncatedHeader, "B.TXT", kSecond},
      {"file ends inside a short method-1 header",
       [] { Bytes a = EntryBytes(kStoredOld, "OLD", ToBytes("x")); a.resize(kOldHeaderSize - 1); return a; },
       Error::kTruncatedHeader, "OLD", 0},
      {"file ends inside member data",
       [] { Bytes a = TwoMembers(); a.resize(kEndAt - 3); return a; }, Error::kSizePastEnd, "B.TXT", kSecond},
      {"size past the end of the file",
       [] { Bytes a = TwoMembers(); a[kSecond + 15 + 3] = 0x40; return a; }, Error::kSizePastEnd, "B.TXT", kSecond},
      {"no end entry", [] { Bytes a = TwoMembers(); a.resize(kEndAt); return a; }, Error::kNoEndEntry, "", kEndAt},
      {"CRC", [] { Bytes a = TwoMembers(); a[kSecond + kHeaderSize] ^= 1; return a; }, Error::kBadCrc, "B.TXT", kSecond},
      {"stored length", [] { Bytes a = TwoMembers(); a[kSecond + 25] = 11; return a; }, Error::kBadLength, "B.TXT", kSecond},
      {"method 12", [] { Bytes a = TwoMembers(); a[kSecond + 1] = 12; return a; }, Error::kUnsupportedMethod, "B.TXT", kSecond},
      {"method 19", [] { Bytes a = TwoMembers(); a[1] = 19; return a; }, Error::kUnsupportedMethod, "A.TXT", 0},
      {"method 30 (a subdirectory)", [] { Bytes a = TwoMembers(); a[1] = 30; return a; }, Error::kUnsupportedMethod, "A.TXT", 0},
  };
  for (const Row& r : rows) {
    Status s = Walk(r.build());
    EXPECT_EQ(s.error, r.error) << r.what << ": " << s.Message();
    EXPECT_EQ(s.member, r.member) << r.what;
    EXPECT_EQ(s.offset, r.offset) << r.what;
    EXPECT_EQ(s.damaged(), r.error != Error::kUnsupportedMethod) << r.what;
  }
  Bytes method12 = TwoMembers();
  method12[kSecond + 1] = 12;
  EXPECT_EQ(Walk(method12).Message(), "unsupported method 12 (B.TXT at offset 34)");
  // Damage after an unsupported member is what the test reports.
  Bytes both = TwoMembers();
  both[1] = 12;
  both[kSecond + kHeaderSize] ^= 1;
  EXPECT_EQ(Walk(both).error, Error::kBadCrc);
}

// An unsupported member is skipped by its size: what follows it is read.
TEST(Reader, UnsupportedMemberIsSkippedByItsSize) {
  Bytes a;
  Append(&a, EntryBytes(12, "M12.BIN", Bytes(40, 0x1A)));
  Append(&a, EntryBytes(kStored, "B.TXT", ToBytes("after")));
  Append(&a, EndEntry());
  MemoryFile file(a.data(), a.size());
  ArchiveReader reader(file);
  Entry e;
  ASSERT_TRUE(reader.Next(&e).ok());
  EXPECT_EQ(reader.Test().method, 12);
  ASSERT_TRUE(reader.Next(&e).ok());
  EXPECT_EQ(e.header.Name(), "B.TXT");
  EXPECT_TRUE(reader.Test().ok());
  ASSERT_TRUE(reader.Next(&e).ok());
  EXPECT_TRUE(e.end);
}

// Bytes after the end entry that are no comment trailer are not read.
TEST(Reader, BytesAfterTheEndAreIgnored) {
  Bytes a = TwoMembers();
  Append(&a, Bytes(100, 0x1A));  // padding of old transfer programs
  EXPECT_TRUE(Walk(a).ok());
  MemoryFile file(a.data(), a.size());
  ArchiveReader reader(file);
  Entry e;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(reader.Next(&e).ok());
  Comments c;
  EXPECT_TRUE(reader.ReadComments(&c).ok());
  EXPECT_TRUE(c.empty());
}

// An informational entry (ARC 6, 20 to 29) is listed, skipped by the test and
// copied by a rewrite byte for byte.
TEST(Reader, InformationalEntriesAreListedSkippedAndKept) {
  Bytes info_data = {9, 0, 0, 'A', 'B', 'O', 'U', 'T', 0};  // one record: length, type, text
  Bytes a;
  Append(&a, EntryBytes(20, "", info_data));
  Append(&a, EntryBytes(kStored, "A.TXT", ToBytes("hello")));
  Append(&a, EntryBytes(22, "A.TXT", info_data));
  a[kHeaderSize + 9 + kHeaderSize + 5 + 23] ^= 0xFF;  // a CRC that holds for nothing: not checked
  Append(&a, EndEntry());
  int members = -1;
  EXPECT_TRUE(Walk(a, &members).ok());
  EXPECT_EQ(members, 1);

  MemoryFile file(a.data(), a.size());
  ArchiveReader reader(file);
  VectorSink copy;
  ArchiveWriter writer(copy);
  Entry e;
  int infos = 0;
  while (true) {
    ASSERT_TRUE(reader.Next(&e).ok());
    if (e.end) break;
    infos += e.info;
    if (e.info) {
      EXPECT_TRUE(reader.Test().ok());
      VectorSink none;
      EXPECT_EQ(reader.Extract(none).error, Error::kBadArgument);
    }
    ASSERT_TRUE(writer.CopyEntry(reader).ok());
  }
  ASSERT_TRUE(writer.Finish().ok());
  EXPECT_EQ(infos, 2);
  EXPECT_EQ(copy.bytes, a);
}

TEST(Reader, ErrorsStick) {
  Bytes a = TwoMembers();
  a.insert(a.begin() + kSecond, 0);
  MemoryFile file(a.data(), a.size());
  ArchiveReader reader(file);
  Entry e;
  ASSERT_TRUE(reader.Next(&e).ok());
  Status first = reader.Next(&e);
  EXPECT_EQ(first.error, Error::kBadHeader);
  EXPECT_EQ(first.detail, "after A.TXT");
  EXPECT_EQ(reader.Next(&e).error, Error::kBadHeader);
}

}  // namespace
}  // namespace arcfmt
