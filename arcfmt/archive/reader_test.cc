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
      // Its data read as a subdirectory's list does not begin with an entry.
      {"method 30 (a subdirectory)", [] { Bytes a = TwoMembers(); a[1] = 30; return a; }, Error::kBadHeader, "A.TXT",
       kHeaderSize},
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

// One record of an informational entry: its length (the three header bytes
// included), its type, its data.
Bytes InfoRecordBytes(int type, const std::string& data) {
  const std::size_t length = data.size() + 3;
  Bytes r = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(type)};
  Append(&r, ToBytes(data));
  return r;
}

// An informational entry (ARC 6, 20 to 29) is listed, checked by the test
// and copied by a rewrite byte for byte.
TEST(Reader, InformationalEntriesAreListedCheckedAndKept) {
  Bytes info_data = InfoRecordBytes(0, std::string("ABOUT\0", 6));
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
      std::vector<InfoRecord> records;
      ASSERT_TRUE(reader.InfoRecords([&](const InfoRecord& r) { records.push_back(r); }).ok());
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].offset, e.data_offset);
      EXPECT_EQ(records[0].length, 6u);
      std::string text;
      ASSERT_TRUE(reader.ReadInfoData(records[0], 4, &text).ok());
      EXPECT_EQ(text, "ABOU");
      VectorSink none;
      EXPECT_EQ(reader.Extract(none).error, Error::kBadArgument);
    }
    ASSERT_TRUE(writer.CopyEntry(reader).ok());
  }
  ASSERT_TRUE(writer.Finish().ok());
  EXPECT_EQ(infos, 2);
  EXPECT_EQ(copy.bytes, a);
}

// Offsets and sizes hold to the format's limit without wrapping; a file
// longer than the format holds is refused as such, never called damaged.
TEST(Reader, OffsetsAndSizesHoldToTheFormatsLimit) {
  HoleFile file = LargestArchive();
  ArchiveReader reader(file);
  Entry e;
  ASSERT_TRUE(reader.Next(&e).ok());
  EXPECT_EQ(e.header.compressed_size, kLargestHole);
  ASSERT_TRUE(reader.Next(&e).ok());
  EXPECT_EQ(e.header.Name(), "SMALL.TXT");
  EXPECT_EQ(e.offset, kHeaderSize + std::uint64_t{kLargestHole});
  VectorSink out;
  ASSERT_TRUE(reader.Extract(out).ok());
  EXPECT_EQ(out.bytes, ToBytes("hello"));
  ASSERT_TRUE(reader.Next(&e).ok());
  EXPECT_TRUE(e.end);
  EXPECT_EQ(reader.end_offset(), kMaxArchiveSize);
  Comments comments;
  EXPECT_TRUE(reader.ReadComments(&comments).ok());

  HoleFile longer = LargestArchive(1);
  Status s = TestArchive(longer);
  EXPECT_EQ(s.error, Error::kTooLarge) << s.Message();
  EXPECT_FALSE(s.damaged());
}

// An informational entry is sound when its records (length, type, data)
// fill it exactly, each at least its 3-byte header; kinds and types not
// known here are sound as well. nomarch -t ("unsupported compression
// method N") and arc t ("I don't know how to handle file ...") fail every
// row alike, both with exit 1: neither reads these entries, so the rows
// are ours, after the layout cited in docs/arc-format.md.
// ARC 6 subdirectory entries: their lists (ended by 1Ah 1Fh, or by a plain end
// entry) are walked with every entry named after its folders, tested whole by
// Test, and a list that does not hold together is damage named inside it.
TEST(Reader, SubdirectoryTable) {
  Bytes inner;
  Append(&inner, EntryBytes(kStored, "INNER.TXT", ToBytes("inside")));
  Append(&inner, EntryBytes(kStored, "TWO.TXT", ToBytes("two")));
  Bytes nested = EntryBytes(kStored, "A.TXT", ToBytes("a"));
  Append(&nested, SubdirBytes("DEEP", EntryBytes(kStored, "X.TXT", ToBytes("x"))));
  Bytes bad_crc = inner;
  bad_crc[kHeaderSize + 2] ^= 1;
  Bytes past = EntryBytes(kStored, "LONG.TXT", ToBytes("long"));
  past[15] = 40;  // its compressed size reaches past the subdirectory's end
  Bytes too_deep = EntryBytes(kStored, "X.TXT", ToBytes("x"));
  for (int i = 0; i < kMostSubdirDepth; ++i) too_deep = SubdirBytes("D" + std::to_string(i), too_deep);
  const struct {
    const char* what;
    Bytes entry;                     ///< the subdirectory entry
    std::vector<std::string> paths;  ///< what the walk names, when sound
    Error error;
    const char* named;               ///< what the error names
  } kRows[] = {
      {"ended by 1Fh", SubdirBytes("SUBDIR", inner), {"SUBDIR\\INNER.TXT", "SUBDIR\\TWO.TXT"}, Error::kOk, ""},
      {"ended by a plain end entry", SubdirBytes("SUBDIR", inner, kEnd),
       {"SUBDIR\\INNER.TXT", "SUBDIR\\TWO.TXT"}, Error::kOk, ""},
      {"a subdirectory inside", SubdirBytes("SUBDIR", nested),
       {"SUBDIR\\A.TXT", "SUBDIR\\DEEP", "SUBDIR\\DEEP\\X.TXT"}, Error::kOk, ""},
      {"empty", SubdirBytes("EMPTY", {}), {}, Error::kOk, ""},
      {"bytes after its end marker", [&] { Bytes b = SubdirBytes("SUBDIR", inner); b.push_back('z'); b[15] += 1; return b; }(),
       {"SUBDIR\\INNER.TXT", "SUBDIR\\TWO.TXT"}, Error::kOk, ""},
      {"a damaged member inside", SubdirBytes("SUBDIR", bad_crc), {}, Error::kBadCrc, "SUBDIR\\INNER.TXT"},
      {"an entry past the subdirectory's end", SubdirBytes("SUBDIR", past), {}, Error::kSizePastEnd,
       "SUBDIR\\LONG.TXT"},
      {"no end marker", EntryBytes(kSubdir, "SUBDIR", inner), {}, Error::kNoEndEntry, "SUBDIR"},
      {"a list that does not begin with an entry", EntryBytes(kSubdir, "SUBDIR", ToBytes("junk")), {},
       Error::kBadHeader, "SUBDIR"},
      {"nested too deep", SubdirBytes("TOP", too_deep), {}, Error::kBadHeader, "D0"},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    Bytes a = EntryBytes(kStored, "TOP.TXT", ToBytes("top"));
    const std::uint64_t at = a.size();
    Append(&a, r.entry);
    Append(&a, EndEntry());
    MemoryFile file(a.data(), a.size());
    int members = 0;
    Status tested = TestArchive(file, &members);
    EXPECT_EQ(tested.error, r.error) << tested.Message();
    if (r.error != Error::kOk) {
      EXPECT_NE(tested.Message().find(r.named), std::string::npos) << tested.Message();
      EXPECT_GT(tested.offset, at) << "an offset of the file, inside the entry";
      continue;
    }
    EXPECT_EQ(members, 1) << "the entries inside are the subdirectory's";
    ArchiveReader reader(file);
    Entry e;
    ASSERT_TRUE(reader.Next(&e).ok());
    ASSERT_TRUE(reader.Next(&e).ok());
    ASSERT_TRUE(e.subdir && e.info);
    std::vector<std::string> paths;
    Status walked = reader.Subdirectory([&](const NestedEntry& n, ArchiveReader& inside) {
      paths.push_back(n.path);
      if (n.entry.subdir) return Status{};
      // The reader stands on the entry, at its file offset.
      VectorSink data;
      Status st = inside.Extract(data);
      EXPECT_EQ(a[n.entry.offset], kMarker);
      EXPECT_EQ(std::string(a.begin() + n.entry.offset + 2, a.begin() + n.entry.offset + 2 + n.entry.header.Name().size()),
                n.entry.header.Name());
      return st;
    });
    EXPECT_TRUE(walked.ok()) << walked.Message();
    EXPECT_EQ(paths, r.paths);
    // The whole entry copies as it is.
    VectorSink raw;
    ASSERT_TRUE(reader.CopyRaw(raw).ok());
    EXPECT_EQ(raw.bytes, r.entry);
  }
}

TEST(Reader, InformationalEntryTable) {
  struct Row {
    const char* what;
    int method;
    Bytes data;
    std::uint64_t fault_at;  ///< the offset the fault names, within the entry's data; 0 when sound
  };
  const std::string text("An archive description\0", 23);
  Bytes two = InfoRecordBytes(0, text);
  Append(&two, InfoRecordBytes(1, std::string("ARC 6.02\0", 9)));
  Bytes unknown = InfoRecordBytes(9, "\x01\x02");
  Append(&unknown, InfoRecordBytes(255, ""));
  Bytes tail = InfoRecordBytes(0, "x");
  tail.push_back(5);
  Bytes long_second = InfoRecordBytes(0, "x");
  Append(&long_second, {40, 0, 1, 'y'});
  // More records than one read block holds, with long ones among them.
  Bytes many;
  for (int i = 0; i < 100000; ++i) {
    Append(&many, i % 1000 ? InfoRecordBytes(7, "") : InfoRecordBytes(8, std::string(600, 'd')));
  }
  Bytes many_then_short = many;
  Append(&many_then_short, {2, 0, 0});
  const Row rows[] = {
      {"two text records of archive information", 20, two, 0},
      {"file information", 21, InfoRecordBytes(5, std::string("C:\\SRC\\A.TXT\0", 13)), 0},
      {"record types not known here, one without data", 21, unknown, 0},
      {"a kind not known here (method 29)", 29, InfoRecordBytes(0, "?"), 0},
      {"no record at all", 20, {}, 0 + 1},
      {"a record longer than the entry", 20, {200, 0, 0, 'a', 'b', 'c'}, 1},
      {"the second record past the entry's end", 20, long_second, 4 + 1},
      {"a record shorter than its own header", 20, {2, 0, 0, 'a', 'b', 'c'}, 1},
      {"a length of 0", 21, {0, 0, 0}, 1},
      {"a byte left after the last record", 20, tail, 4 + 1},
      {"records across read blocks", 22, many, 0},
      {"a short record after them", 22, many_then_short, many.size() + 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Bytes a;
    Append(&a, EntryBytes(r.method, "A.TXT", r.data));
    Append(&a, EntryBytes(kStored, "A.TXT", ToBytes("hello")));
    Append(&a, EndEntry());
    int members = 0;
    Status s = Walk(a, &members);
    if (r.fault_at == 0) {
      EXPECT_TRUE(s.ok()) << s.Message();
      EXPECT_EQ(members, 1);
      continue;
    }
    EXPECT_EQ(s.error, Error::kBadInfo) << s.Message();
    EXPECT_TRUE(s.damaged());
    EXPECT_EQ(s.member, "A.TXT");
    EXPECT_EQ(s.offset, 0u);
    if (r.data.empty()) {
      EXPECT_NE(s.detail.find("no record"), std::string::npos) << s.detail;
    } else {
      EXPECT_NE(s.detail.find("offset " + std::to_string(kHeaderSize + r.fault_at - 1)), std::string::npos)
          << s.detail;
    }
  }
}

// A member whose method byte turned into 20 no longer hides: its data does
// not hold together as records.
TEST(Reader, AMemberWhoseMethodByteBecameInformationalIsDamage) {
  Bytes a = TwoMembers();
  a[kSecond + 1] = 20;
  Status s = Walk(a);
  EXPECT_EQ(s.error, Error::kBadInfo) << s.Message();
  EXPECT_EQ(s.member, "B.TXT");
  EXPECT_EQ(s.offset, kSecond);
  EXPECT_EQ(s.Message(),
            "B.TXT: bad information entry: archive information (method 20): the record at offset 63 has length "
            "28535, past the entry's end at offset 75 (entry at offset 34)");
}

// A self-extracting archive: a program, then the archive. An MZ program's
// archive starts where the header says its image ends; a program without a
// header is searched for the first offset whose entries reach an end entry.
TEST(Reader, SelfExtractingArchivesAreFoundAfterTheirStub) {
  // An MZ header for an image of size bytes (the last-page count 0 when the
  // last page is full), then filler up to that size.
  auto exe = [](std::size_t size, std::uint8_t filler) {
    const std::size_t pages = (size + 511) / 512, last = size % 512;
    Bytes stub = {'M', 'Z', static_cast<std::uint8_t>(last), static_cast<std::uint8_t>(last >> 8),
                  static_cast<std::uint8_t>(pages), static_cast<std::uint8_t>(pages >> 8)};
    stub.resize(size, filler);
    return stub;
  };
  auto with = [](Bytes stub, const Bytes& archive) {
    Append(&stub, archive);
    return stub;
  };
  Bytes com_stub = {0xE9, 0x10, 0x02};
  for (int i = 0; i < 700; ++i) com_stub.push_back(static_cast<std::uint8_t>(i * 13 + 5) & 0x7F);
  Bytes loader = {0xEB, 0x2B, 0x90};
  Append(&loader, EntryBytes(kStored, " unpacker ", Bytes(40, 0x90)));
  // Bytes 1Ah 00h in the stub are an empty archive, which is never taken.
  Bytes empty_first = com_stub;
  empty_first[100] = kMarker;
  empty_first[101] = kEnd;
  // 1Ah bytes all through the stub: each a start that leads nowhere.
  Bytes markers(5000, kMarker);
  markers[0] = 0xC3;
  Bytes damaged_first = TwoMembers();
  damaged_first[0] = 'J';
  Bytes cut = TwoMembers();
  cut.pop_back();
  Bytes no_archive = exe(1500, 0);
  Append(&no_archive, Bytes(40, 'x'));
  struct Row {
    const char* what;
    Bytes bytes;
    Stub stub;
    std::uint64_t offset;
    Error error;  ///< of the test from there
  };
  const Row rows[] = {
      {"a plain archive", TwoMembers(), Stub::kNone, 0, Error::kOk},
      {"an MZ program of 1500 bytes", with(exe(1500, kMarker), TwoMembers()), Stub::kExe, 1500, Error::kOk},
      {"an MZ program whose last page is full", with(exe(1024, 0), TwoMembers()), Stub::kExe, 1024, Error::kOk},
      {"an MZ program with a damaged archive", with(exe(600, 0), cut),
       Stub::kExe, 600, Error::kTruncatedHeader},
      {"an MZ program with no archive where its image ends", no_archive, Stub::kNone, 0, Error::kNotArchive},
      {"a program without a header", with(com_stub, TwoMembers()), Stub::kCom, com_stub.size(), Error::kOk},
      {"a program whose loader entry comes first", with(loader, TwoMembers()), Stub::kCom, loader.size(),
       Error::kOk},
      {"a program holding 1Ah 00h", with(empty_first, TwoMembers()), Stub::kCom, empty_first.size(), Error::kOk},
      {"a program of 1Ah bytes", with(markers, TwoMembers()), Stub::kCom, markers.size(), Error::kOk},
      {"an archive whose first byte was hit", damaged_first, Stub::kNone, 0, Error::kNotArchive},
      {"an archive beyond the first 64 KiB", with(Bytes(70000, 'x'), TwoMembers()), Stub::kNone, 0,
       Error::kNotArchive},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    MemoryFile file(r.bytes.data(), r.bytes.size());
    ArchiveStart start = FindArchiveStart(file);
    EXPECT_EQ(start.stub, r.stub);
    EXPECT_EQ(start.offset, r.offset);
    int members = 0;
    Status s = TestArchive(file, &members);
    EXPECT_EQ(s.error, r.error) << s.Message();
    if (r.error == Error::kOk) {
      EXPECT_EQ(members, 2);
    }
  }
  // Entry offsets stay the file's.
  Bytes sfx = with(exe(1500, 0), TwoMembers());
  MemoryFile file(sfx.data(), sfx.size());
  ArchiveReader reader(file, FindArchiveStart(file).offset);
  Entry e;
  ASSERT_TRUE(reader.Next(&e).ok());
  EXPECT_EQ(e.offset, 1500u);
  ASSERT_TRUE(reader.Next(&e).ok());
  ASSERT_TRUE(reader.Next(&e).ok());
  EXPECT_TRUE(e.end);
  EXPECT_EQ(reader.end_offset(), 1500 + kEndAt + 2);
  EXPECT_EQ(Walk(no_archive).detail, "a DOS program with no archive where its image ends");
}

// The comment trailer of a self-extracting archive: its descriptor offset
// counts from the archive's start when the stub was put before a finished
// archive, or from the file's start; both are read, damage is still damage.
TEST(Reader, TheCommentsAfterAStubAreRead) {
  Comments c;
  ASSERT_TRUE(c.SetArchiveComment("after the stub"));
  const Bytes stub = {0xE9, 0x00, 0x01, 'c', 'o', 'd', 'e'};
  auto comment_of = [](const Bytes& bytes, Status* status) {
    MemoryFile file(bytes.data(), bytes.size());
    ArchiveReader reader(file, FindArchiveStart(file).offset);
    Entry e;
    do *status = reader.Next(&e);
    while (status->ok() && !e.end);
    Comments got;
    if (status->ok()) *status = reader.ReadComments(&got);
    return got.ArchiveComment();
  };
  Bytes relative = stub;
  Append(&relative, TwoMembers());
  Append(&relative, SerializeComments(c, kEndAt + 2));
  Bytes absolute = stub;
  Append(&absolute, TwoMembers());
  Append(&absolute, SerializeComments(c, stub.size() + kEndAt + 2));
  for (const Bytes& sfx : {relative, absolute}) {
    Status s;
    EXPECT_EQ(comment_of(sfx, &s), "after the stub");
    EXPECT_TRUE(s.ok()) << s.Message();
  }
  // A trailer that holds together neither way is no trailer of ours, as
  // after any archive: no comments, and no damage.
  Bytes damaged = relative;
  damaged[damaged.size() - 4] ^= 0x40;  // the descriptor offset
  Status s;
  EXPECT_EQ(comment_of(damaged, &s), "");
  EXPECT_TRUE(s.ok()) << s.Message();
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
