/*
 * Writes archives from fixed inputs, then either parses them again with ArchiveReader and compares
 * contents, offsets and methods, or checks which error a refused call returns and how many bytes
 * reached the sink. Corpus gives the same inputs on each call and Write turns a list of them into
 * a finished archive; several tests pick inputs by their position in that list. Small sources and
 * sinks play a full disk, an input that changes, a large input and a file on disk. The reader must
 * be advanced with Next before an entry is extracted or copied, since both act on its current
 * entry.
 */
#include "arcfmt/archive/writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <random>

#include "arcfmt/archive/archive_testing.h"
#include "arcfmt/archive/reader.h"

namespace arcfmt {
namespace {

using namespace arcfmt::testing;

struct Input {
  const char* name;
  Bytes data;
};

// The fixed seed and raw mt19937 draws make the bytes identical on each call, so a test may call
// this again and compare sizes. Tests index the result: 0 is empty, 3 is text, 4 is skewed and 5
// is noise, so a new input belongs at the end.
std::vector<Input> Corpus() {
  std::mt19937 rng(11);
  Bytes text, skewed, noise;
  for (int i = 0; i < 3000; ++i) Append(&text, ToBytes("The line " + std::to_string(i % 97) + " of the text.\r\n"));
  for (int i = 0; i < 20000; ++i) {
    unsigned r = rng() % 100;
    // About 45% zeros, 10% ones and 5% twos; the rest take the low byte of a second draw. For
    // example, r = 57 gives 2, while r = 60 draws again. Bytes are independent of their
    // neighbours, so the gain lies in their frequencies rather than in repeated strings.
    skewed.push_back(static_cast<std::uint8_t>(r < 45 ? 0 : r < 55 ? 1 : r < 60 ? 2 : rng()));
  }
  for (int i = 0; i < 5000; ++i) noise.push_back(static_cast<std::uint8_t>(rng()));
  Bytes runs = Bytes(1000, 'a');
  // A run of 300 is longer than one byte can count. The next line puts the same value alone,
  // doubled and as the very last byte.
  Append(&runs, Bytes(300, 0x90));
  Append(&runs, {0x90, 'b', 0x90, 0x90, 'c', 'c', 'c', 0x90});
  return {{"EMPTY", {}},          {"ONE.B", {0x90}},          {"RUNS.BIN", runs},
          {"TEXT.TXT", text},     {"SKEWED.BIN", skewed},     {"NOISE.BIN", noise},
          {"ABCDEFGH.IJK", ToBytes("twelve-character name")}};
}

// Appends one MemberWritten per input, in order, so written[i] belongs to inputs[i]. Failures are
// recorded without stopping the test. The comments passed must have no tail, because Finish is
// given no file to copy those bytes from.
Bytes Write(const std::vector<Input>& inputs, int method, std::vector<MemberWritten>* written = nullptr,
            const Comments& comments = {}) {
  VectorSink out;
  ArchiveWriter writer(out);
  for (const Input& in : inputs) {
    MemorySource source(in.data.data(), in.data.size());
    MemberWritten w;
    Status s = writer.AddMember({in.name, 0x2A21, 0x6000}, source, method, &w);
    EXPECT_TRUE(s.ok()) << in.name << ": " << s.Message();
    if (written) written->push_back(w);
  }
  EXPECT_TRUE(writer.Finish(comments).ok());
  return out.bytes;
}

// Every method written comes back byte for byte, tested sound.
TEST(Writer, RoundTripEveryMethod) {
  const std::vector<Input> inputs = Corpus();
  for (int method : {2, 3, 4, 5, 6, 7, 8, 9, kBest}) {
    std::vector<MemberWritten> written;
    Bytes archive = Write(inputs, method, &written);
    MemoryFile file(archive.data(), archive.size());
    ArchiveReader reader(file);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      Entry e;
      ASSERT_TRUE(reader.Next(&e).ok());
      EXPECT_EQ(e.offset, written[i].offset);
      // With kBest the writer picks the method, so there is no fixed number to compare with.
      if (method != kBest) {
        EXPECT_EQ(e.header.method, method);
      }
      EXPECT_EQ(e.header.Name(), inputs[i].name);
      VectorSink out;
      Status s = reader.Extract(out);
      EXPECT_TRUE(s.ok()) << "method " << method << " " << s.Message();
      EXPECT_EQ(out.bytes, inputs[i].data) << "method " << method << " " << inputs[i].name;
    }
    Entry e;
    ASSERT_TRUE(reader.Next(&e).ok());
    EXPECT_TRUE(e.end);
    // No comments were given, so the archive must stop right where its end entry does.
    EXPECT_EQ(reader.end_offset(), archive.size());
  }
}

// The smallest method is chosen, and never a member larger than stored.
TEST(Writer, BestIsNeverLargerThanStoredAndPicksTheExpectedFamilies) {
  std::vector<MemberWritten> written;
  const std::vector<Input> inputs = Corpus();
  Write(inputs, kBest, &written);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const EntryHeader& h = written[i].header;
    EXPECT_LE(h.compressed_size, inputs[i].data.size()) << inputs[i].name;
    // Methods 5, 6 and 7 can be written on request, as the round trip shows, but must not be the
    // automatic choice.
    EXPECT_TRUE(h.method == 2 || h.method == 3 || h.method == 4 || h.method == 8 || h.method == 9);
  }
  EXPECT_EQ(written[0].header.method, kStored);    // empty: every method ties or loses
  EXPECT_EQ(written[5].header.method, kStored);    // noise
  EXPECT_EQ(written[4].header.method, kSqueezed);  // skewed bytes
}

TEST(Writer, NamesAreUpperCasedAndMustBeDos) {
  VectorSink out;
  ArchiveWriter writer(out);
  Bytes data = ToBytes("x");
  MemorySource source(data.data(), data.size());
  MemberWritten w;
  ASSERT_TRUE(writer.AddMember({"read.me"}, source, kBest, &w).ok());
  EXPECT_EQ(w.header.Name(), "READ.ME");
  // In turn: an empty name, a base longer than eight characters, two dots, a space and a path
  // separator.
  for (const char* bad : {"", "toolongname.txt", "a.b.c", "a b", "dir/x"}) {
    source.Rewind();
    Status s = writer.AddMember({bad}, source);
    EXPECT_EQ(s.error, Error::kBadArgument) << bad;
  }
  EXPECT_EQ(writer.offset(), kHeaderSize + 1);  // nothing written for a refused name
}

// A member copied under another name keeps its compressed bytes and tests
// sound; a header that does not fit the entry's data is refused.
TEST(Writer, CopyEntryAsRenamesAMemberWithoutRecompressingIt) {
  std::vector<Input> inputs = Corpus();
  Bytes old = Write({inputs[3]}, kCrunched);
  MemoryFile file(old.data(), old.size());
  ArchiveReader reader(file);
  Entry entry;
  ASSERT_TRUE(reader.Next(&entry).ok());

  VectorSink out;
  ArchiveWriter writer(out);
  EntryHeader wrong = entry.header;
  wrong.compressed_size += 1;
  // The mismatch is found before the header is written and does not stick, so the same writer can
  // take the correct header below.
  EXPECT_EQ(writer.CopyEntryAs(reader, wrong).error, Error::kBadArgument);
  EXPECT_EQ(writer.offset(), 0u);
  EntryHeader renamed = entry.header;
  renamed.SetName("LOWER.TXT");
  ASSERT_TRUE(writer.CopyEntryAs(reader, renamed).ok());
  ASSERT_TRUE(writer.Finish().ok());

  // The sizes must match before std::equal runs, as it takes the length from the first range
  // alone. Past the first header everything is the same, end entry included.
  ASSERT_EQ(out.bytes.size(), old.size());
  EXPECT_TRUE(std::equal(old.begin() + kHeaderSize, old.end(), out.bytes.begin() + kHeaderSize));
  MemoryFile copy(out.bytes.data(), out.bytes.size());
  ArchiveReader again(copy);
  ASSERT_TRUE(again.Next(&entry).ok());
  EXPECT_EQ(entry.header.Name(), "LOWER.TXT");
  VectorSink data;
  ASSERT_TRUE(again.Extract(data).ok());
  EXPECT_EQ(data.bytes, inputs[3].data);
}

// A sink that takes limit bytes, then fails (a full disk).
class FullDisk : public ByteSink {
 public:
  explicit FullDisk(std::size_t limit) : left_(limit) {}
  // Takes a call whole or not at all: with 10 bytes left, a 29-byte header is refused and the 10
  // remain. A smaller write could still succeed afterwards, so it is the writer that has to
  // remember the failure.
  bool Put(const std::uint8_t*, std::size_t n) override {
    if (n > left_) return false;
    left_ -= n;
    return true;
  }

 private:
  std::size_t left_;
};

TEST(Writer, AFullDiskIsAWriteErrorAtEveryPoint) {
  const std::vector<Input> inputs = Corpus();
  const std::size_t whole = Write(inputs, kBest).size();
  // 0 and 10 stop the first header. kHeaderSize + 3 lets the empty member through and stops the
  // second header. whole - 1 accepts every member and fails in Finish.
  for (std::size_t limit : {std::size_t{0}, std::size_t{10}, std::size_t{kHeaderSize + 3}, whole / 2, whole - 1}) {
    FullDisk disk(limit);
    ArchiveWriter writer(disk);
    Status s;
    for (const Input& in : inputs) {
      MemorySource source(in.data.data(), in.data.size());
      s = writer.AddMember({in.name}, source);
      if (!s.ok()) break;
    }
    if (s.ok()) s = writer.Finish();
    EXPECT_EQ(s.error, Error::kWriteFailed) << limit;
    // Finish returns the remembered status here without trying the sink again.
    EXPECT_EQ(writer.Finish().error, Error::kWriteFailed) << "a failed writer stays failed";
  }
}

// A source whose second reading differs from its first.
// An archive grows to 4 GiB - 1 bytes and no further: an entry, a new
// member, the end entry or a comment trailer that would pass the limit is
// refused before any of its bytes is written.
TEST(Writer, NothingPassesTheFormatsLimit) {
  HoleFile file = LargestArchive();
  ArchiveReader reader(file);
  CountingSink out;
  ArchiveWriter writer(out);
  Entry e;
  ASSERT_TRUE(reader.Next(&e).ok());
  ASSERT_TRUE(writer.CopyEntry(reader).ok());
  const std::uint64_t after_big = kHeaderSize + std::uint64_t{kLargestHole};
  ASSERT_EQ(out.count(), after_big);
  Bytes eight = ToBytes("8 bytes!");  // 37 bytes stored, where 36 are left
  MemorySource data(eight.data(), eight.size());
  Status s = writer.AddMember(MemberInfo{"EIGHT.TXT"}, data, kStored);
  EXPECT_EQ(s.error, Error::kTooLarge) << s.Message();
  EXPECT_EQ(s.member, "EIGHT.TXT");
  ASSERT_TRUE(reader.Next(&e).ok());
  EntryHeader renamed = e.header;
  renamed.SetName("LONGER.TXT");
  // This fills the archive up to exactly the size of an end entry below the limit. The refusal of
  // EIGHT.TXT left the writer usable.
  ASSERT_TRUE(writer.CopyEntryAs(reader, renamed).ok());  // the same size under another name
  Comments comments;
  ASSERT_TRUE(comments.SetArchiveComment("one comment too many"));
  // The end entry and trailer are checked together before either is written, so the writer is not
  // finished and the plain Finish below can succeed.
  EXPECT_EQ(writer.Finish(comments).error, Error::kTooLarge);
  EXPECT_EQ(out.count(), kMaxArchiveSize - kEndEntrySize);
  ASSERT_TRUE(writer.Finish().ok());
  EXPECT_EQ(out.count(), kMaxArchiveSize);

  // An entry that does not fit is refused whole: nothing of it is written.
  CountingSink other_out;
  ArchiveWriter other(other_out);
  MemorySource first(eight.data(), eight.size());
  ASSERT_TRUE(other.AddMember(MemberInfo{"EIGHT.TXT"}, first, kStored).ok());
  HoleFile again = LargestArchive();
  ArchiveReader big(again);
  ASSERT_TRUE(big.Next(&e).ok());
  // The 37 bytes already written plus an entry that leaves 36 free in an empty archive pass the
  // limit by one byte.
  EXPECT_EQ(other.CopyEntry(big).error, Error::kTooLarge);
  EXPECT_EQ(other.CopyEntryAs(big, e.header).error, Error::kTooLarge);
  EXPECT_EQ(other_out.count(), kHeaderSize + eight.size());
  EXPECT_TRUE(other.Finish().ok());
}

// Gives one byte per reading: 'a' at first, 'b' after one rewind. The length stays 1, so when a
// stored member is encoded a second time, the checksum is what tells the readings apart.
class Changing : public RewindableSource {
 public:
  std::size_t Get(std::uint8_t* buffer, std::size_t n) override {
    if (given_ || n == 0) return 0;
    buffer[0] = static_cast<std::uint8_t>('a' + rewinds_);
    given_ = true;
    return 1;
  }
  bool Rewind() override {
    ++rewinds_;
    given_ = false;
    return true;
  }

 private:
  int rewinds_ = 0;
  bool given_ = false;
};

TEST(Writer, AnInputThatChangesBetweenItsReadingsIsRefused) {
  VectorSink out;
  ArchiveWriter writer(out);
  Changing source;
  EXPECT_EQ(writer.AddMember({"A"}, source, kStored).error, Error::kReadFailed);
}

// Generated data, the same on every reading, never held whole.
class Generated : public RewindableSource {
 public:
  explicit Generated(std::uint64_t size) : size_(size) {}
  std::size_t Get(std::uint8_t* buffer, std::size_t n) override {
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - pos_));
    for (std::size_t i = 0; i < take; ++i) {
      // The state advances once per byte, so the data does not depend on how callers size their
      // reads. Unsigned arithmetic wraps modulo 2^32.
      state_ = state_ * 1103515245u + 12345u;
      // Uses bits 16 to 25, because the low bits of such a generator repeat quickly.
      unsigned r = (state_ >> 16) & 1023;
      // The string has 14 characters, so r % 14 stays inside it. From state 1 the first r is 454,
      // index 6, a space. From 700 up the low byte is used: 700 gives 188.
      buffer[i] = static_cast<std::uint8_t>(r < 700 ? "etaoin shrdlu\n"[r % 14] : r);
    }
    pos_ += take;
    return take;
  }
  bool Rewind() override {
    pos_ = 0;
    // Must equal the initial state_, or the second reading would differ and the writer would
    // refuse the member.
    state_ = 1;
    return true;
  }

 private:
  std::uint64_t size_;
  std::uint64_t pos_ = 0;
  std::uint32_t state_ = 1;
};

// An archive on a temporary file, read back with pread-like calls.
class TempFile : public RandomAccessFile, public ByteSink {
 public:
  TempFile() : f_(std::tmpfile()) {}
  ~TempFile() override { std::fclose(f_); }
  bool Put(const std::uint8_t* data, std::size_t n) override {
    size_ += n;
    return std::fwrite(data, 1, n, f_) == n;
  }
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n, std::size_t* got) override {
    // Pushes buffered output to the file; C also requires a flush or a seek between writing and
    // reading one stream. A short read still returns true, and got tells how much arrived.
    std::fflush(f_);
    if (std::fseek(f_, static_cast<long>(offset), SEEK_SET) != 0) return false;
    *got = std::fread(buffer, 1, n, f_);
    return true;
  }

 private:
  std::FILE* f_;
  std::uint64_t size_ = 0;
};

// ru_maxrss is the highest resident size so far, in KiB on Linux, and does not fall when memory is
// freed.
long PeakRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A 20 MB member is written (every method sized, the smallest written) and
// read back without either side holding it.
TEST(Writer, LargeMemberStreamsInBoundedMemory) {
  constexpr std::uint64_t kSize = 20 << 20;
  // Taken before the writer exists, so its buffers count towards the growth.
  const long before = PeakRssKiB();
  TempFile file;
  ArchiveWriter writer(file);
  Generated source(kSize);
  MemberWritten w;
  ASSERT_TRUE(writer.AddMember({"BIG.TXT"}, source, kBest, &w).ok());
  ASSERT_TRUE(writer.Finish().ok());
  EXPECT_EQ(w.header.original_size, kSize);
  EXPECT_LT(w.header.compressed_size, kSize);
  int members = 0;
  Status s = TestArchive(file, &members);
  EXPECT_TRUE(s.ok()) << s.Message();
  EXPECT_EQ(members, 1);
  // The bound is 8192 KiB, while holding the member whole would take 20480 KiB.
  EXPECT_LT(PeakRssKiB() - before, 8 * 1024) << "KiB of peak memory grew while streaming 20 MB";
}

}  // namespace
}  // namespace arcfmt
