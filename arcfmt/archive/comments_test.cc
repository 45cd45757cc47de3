#include "arcfmt/archive/comments.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "arcfmt/archive/archive_testing.h"
#include "arcfmt/archive/reader.h"
#include "arcfmt/archive/writer.h"

namespace arcfmt {
namespace {

using namespace arcfmt::testing;

Bytes Members() {
  Bytes a;
  Append(&a, EntryBytes(kStored, "A.TXT", ToBytes("hello")));
  Append(&a, EntryBytes(kStored, "B.TXT", ToBytes("world")));
  Append(&a, EndEntry());
  return a;
}

// Reads the entries, then the comments.
Status Read(const Bytes& archive, Comments* comments) {
  MemoryFile file(archive.data(), archive.size());
  ArchiveReader reader(file);
  Entry e;
  do {
    Status s = reader.Next(&e);
    if (!s.ok()) return s;
  } while (!e.end);
  return reader.ReadComments(comments);
}

// Copies every entry of archive and its comments (with change applied) anew.
Bytes Rewrite(const Bytes& archive, void (*change)(Comments*) = nullptr) {
  MemoryFile file(archive.data(), archive.size());
  ArchiveReader reader(file);
  VectorSink out;
  ArchiveWriter writer(out);
  Entry e;
  while (reader.Next(&e).ok() && !e.end) EXPECT_TRUE(writer.CopyEntry(reader).ok());
  Comments c;
  EXPECT_TRUE(reader.ReadComments(&c).ok());
  if (change) change(&c);
  EXPECT_TRUE(writer.Finish(c, &file).ok());
  return out.bytes;
}

TEST(Comments, ArchiveCommentLayout) {
  Comments c;
  ASSERT_TRUE(c.SetArchiveComment("HELLO"));
  Bytes archive = Members();
  Append(&archive, SerializeComments(c, archive.size()));
  const std::size_t end = Members().size();
  ASSERT_EQ(archive.size(), end + 32 + 32 + 8);
  EXPECT_EQ(std::string(archive.begin() + end, archive.begin() + end + 32), "HELLO" + std::string(27, ' '));
  EXPECT_EQ(std::string(archive.begin() + end + 32, archive.begin() + end + 36), std::string("   \0", 4));
  const Bytes trailer(archive.end() - 8, archive.end());
  const std::uint32_t d = static_cast<std::uint32_t>(end + 32);
  EXPECT_EQ(trailer, (Bytes{'P', 'K', 0xAA, 0x55, static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(d >> 8), 0, 0}));
  Comments back;
  ASSERT_TRUE(Read(archive, &back).ok());
  EXPECT_EQ(back.ArchiveComment(), "HELLO");
  EXPECT_TRUE(back.file_records.empty());
  int members = 0;
  EXPECT_TRUE(TestArchive(*std::make_unique<MemoryFile>(archive.data(), archive.size()), &members).ok());
  EXPECT_EQ(members, 2);
}

TEST(Comments, SetArchiveCommentLimits) {
  Comments c;
  EXPECT_TRUE(c.SetArchiveComment(std::string(32, 'X')));
  EXPECT_FALSE(c.SetArchiveComment(std::string(33, 'X')));
  EXPECT_EQ(c.ArchiveComment(), std::string(32, 'X'));  // a refused text changes nothing
  EXPECT_TRUE(c.SetArchiveComment(""));
  EXPECT_TRUE(c.empty());
  EXPECT_TRUE(SerializeComments(c, 100).empty());
}

// A trailer written by someone else, with descriptor bytes we do not
// interpret and file comments: every rewrite keeps it byte for byte, and a new
// archive comment changes only its own record.
TEST(Comments, RewriteKeepsEveryRecordByteForByte) {
  Bytes archive = Members();
  const std::size_t end = archive.size();
  std::string record = "OLD COMMENT, PADDED            ";
  record.push_back(' ');
  Append(&archive, ToBytes(record));
  const std::uint32_t d = static_cast<std::uint32_t>(archive.size());
  Append(&archive, {0x01, 0x07, 0x42, 0x00});
  for (int i = 4; i < 32; ++i) archive.push_back(static_cast<std::uint8_t>(i * 3));
  Append(&archive, ToBytes(std::string("first file's comment") + std::string(12, '\0')));
  Append(&archive, ToBytes(std::string(32, '2')));
  Append(&archive, {'P', 'K', 0xAA, 0x55, static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(d >> 8), 0, 0});

  Comments c;
  ASSERT_TRUE(Read(archive, &c).ok());
  EXPECT_EQ(c.ArchiveComment(), "OLD COMMENT, PADDED");
  ASSERT_EQ(c.file_records.size(), 2u);
  EXPECT_EQ(Rewrite(archive), archive);

  Bytes changed = Rewrite(archive, [](Comments* c) { ASSERT_TRUE(c->SetArchiveComment("NEW")); });
  ASSERT_EQ(changed.size(), archive.size());
  EXPECT_EQ(std::string(changed.begin() + end, changed.begin() + end + 32), "NEW" + std::string(29, ' '));
  EXPECT_TRUE(std::equal(changed.begin() + end + 32, changed.end(), archive.begin() + end + 32));

  // Without the archive comment the descriptor says so; file comments stay.
  Bytes dropped = Rewrite(archive, [](Comments* c) { c->archive_record.reset(); });
  Comments after;
  ASSERT_TRUE(Read(dropped, &after).ok());
  EXPECT_FALSE(after.archive_record);
  EXPECT_EQ(after.file_records, c.file_records);
  EXPECT_EQ(after.descriptor_record.substr(1, 2), "\x07\x42");
  EXPECT_EQ(after.descriptor_record[3], ' ');
}

TEST(Comments, DamagedTrailers) {
  Comments good;
  good.SetArchiveComment("TEXT");
  good.file_records = {std::string(32, 'a')};
  Bytes base = Members();
  const std::size_t end = base.size();
  Append(&base, SerializeComments(good, end));
  struct Row {
    const char* what;
    std::function<void(Bytes*)> damage;
  };
  const Row rows[] = {
      {"descriptor offset past the trailer", [](Bytes* a) { (*a)[a->size() - 2] = 0x7F; }},
      {"descriptor offset inside the members", [](Bytes* a) { (*a)[a->size() - 4] = 3; (*a)[a->size() - 3] = 0; }},
      {"file comments not whole records", [](Bytes* a) { a->insert(a->end() - 8, 'x'); }},
      {"archive comment announced without room",
       [end](Bytes* a) { a->erase(a->begin() + end, a->begin() + end + 32); (*a)[a->size() - 4] -= 32; }},
  };
  // nomarch and arc ignore what follows the end entry, and pass these
  // archives: we take such a trailer for no trailer of ours.
  for (const Row& r : rows) {
    Bytes a = base;
    r.damage(&a);
    Comments c;
    EXPECT_TRUE(Read(a, &c).ok()) << r.what;
    EXPECT_TRUE(c.empty()) << r.what;
    int members = 0;
    MemoryFile file(a.data(), a.size());
    EXPECT_TRUE(TestArchive(file, &members).ok()) << r.what << ": the members are still sound";
  }
}

// File transfers filled files out to whole blocks with 1Ah or NUL bytes: a
// trailer before such padding is still found (and a rewrite keeps its
// comments, and the padding before them); padding alone, or padding after
// junk that only looks like a trailer, holds no comments and is kept as it is.
TEST(Comments, TrailerBeforeTransferPadding) {
  Comments good;
  good.SetArchiveComment("TEXT");
  good.file_records = {std::string(32, 'a'), std::string(32, 'b')};
  Bytes plain = Members();
  Append(&plain, SerializeComments(good, plain.size()));
  struct Row {
    const char* what;
    std::uint8_t pad;
    std::size_t count;
  };
  const Row rows[] = {{"1Ah to a 128-byte block", 0x1A, 128 - plain.size() % 128},
                      {"NUL to a 128-byte block", 0x00, 128 - plain.size() % 128},
                      {"NUL to a 1 KiB block", 0x00, 1024 - plain.size() % 1024},
                      {"a single 1Ah", 0x1A, 1}};
  for (const Row& r : rows) {
    Bytes a = plain;
    a.insert(a.end(), r.count, r.pad);
    Comments c;
    ASSERT_TRUE(Read(a, &c).ok()) << r.what;
    EXPECT_EQ(c.ArchiveComment(), "TEXT") << r.what;
    EXPECT_EQ(c.file_records, good.file_records) << r.what;
    EXPECT_EQ(c.TailSize(), r.count) << r.what;
    Bytes moved = Members();
    moved.insert(moved.end(), r.count, r.pad);
    Append(&moved, SerializeComments(good, moved.size()));
    EXPECT_EQ(Rewrite(a), moved) << r.what;
  }

  Bytes padded_only = Members();
  padded_only.insert(padded_only.end(), 100, 0x1A);
  Bytes junk = Members();
  Append(&junk, {'P', 'K', 0xAA, 0x55, 0xFF, 0xFF, 0xFF, 0x7F});
  junk.insert(junk.end(), 50, 0x00);
  for (const Bytes& a : {padded_only, junk}) {
    Comments c;
    ASSERT_TRUE(Read(a, &c).ok());
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(c.TailSize(), a.size() - Members().size());
    EXPECT_EQ(Rewrite(a), a);
  }
}

// What other programs put after the end entry: PAK's records (FEh, a type,
// a member number, a length, the data; FEh 00h ends them), a second archive
// appended, stray bytes. A rewrite keeps every byte of it, in order, after the
// end entry and before our trailer, with or without comments, and a comment
// added or removed changes nothing of it.
TEST(Comments, EveryByteAfterTheEndEntryOutsideTheTrailerIsKept) {
  Bytes pak;
  Append(&pak, {0xFE, 0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00});
  Append(&pak, ToBytes("hello"));
  Append(&pak, {0xFE, 0x02, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00});
  Append(&pak, ToBytes("DIR\\"));
  Append(&pak, {0xFE, 0x00});
  Bytes second;
  Append(&second, EntryBytes(kStored, "C.TXT", ToBytes("again")));
  Append(&second, EndEntry());
  const Bytes stray = {0x00, 0x1A, 'x', 0x0D, 0x0A, 0xFF};
  Comments comments;
  ASSERT_TRUE(comments.SetArchiveComment("TEXT"));
  comments.file_records = {std::string(32, 'a'), std::string(32, 'b')};
  const struct {
    const char* what;
    Bytes tail;
  } kTails[] = {{"PAK records", pak}, {"a second archive", second}, {"stray bytes", stray}};
  for (const auto& t : kTails) {
    for (bool with_trailer : {false, true}) {
      const std::string what = std::string(t.what) + (with_trailer ? ", with a trailer" : "");
      Bytes a = Members();
      Append(&a, t.tail);
      if (with_trailer) Append(&a, SerializeComments(comments, a.size()));
      Comments c;
      ASSERT_TRUE(Read(a, &c).ok()) << what;
      EXPECT_EQ(c.TailSize(), t.tail.size()) << what;
      EXPECT_EQ(c.file_records.size(), with_trailer ? 2u : 0u) << what;
      EXPECT_EQ(Rewrite(a), a) << what;
      // A comment set, or every comment dropped: the tail stays where it was.
      Bytes commented = Rewrite(a, [](Comments* c) { ASSERT_TRUE(c->SetArchiveComment("NEW")); });
      Bytes bare = Rewrite(a, [](Comments* c) { c->archive_record.reset(); c->file_records.clear(); });
      for (const Bytes* b : {&commented, &bare}) {
        ASSERT_GE(b->size(), Members().size() + t.tail.size()) << what;
        EXPECT_TRUE(std::equal(t.tail.begin(), t.tail.end(), b->begin() + Members().size())) << what;
      }
      EXPECT_EQ(bare.size(), Members().size() + t.tail.size()) << what;
      Comments back;
      ASSERT_TRUE(Read(commented, &back).ok()) << what;
      EXPECT_EQ(back.ArchiveComment(), "NEW") << what;
      EXPECT_EQ(back.TailSize(), t.tail.size()) << what;
    }
  }
  // A tail with nothing to copy it from is refused before the end entry is written.
  Comments c;
  Bytes a = Members();
  Append(&a, stray);
  ASSERT_TRUE(Read(a, &c).ok());
  VectorSink out;
  ArchiveWriter writer(out);
  EXPECT_EQ(writer.Finish(c).error, Error::kBadArgument);
  EXPECT_TRUE(out.bytes.empty());
}

}  // namespace
}  // namespace arcfmt
