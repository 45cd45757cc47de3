#include "arcfmt/archive/member_codec.h"

#include <dlfcn.h>
#include <pthread.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "arcfmt/archive/archive_testing.h"
#include "arcfmt/compress/lzw_encode.h"

// Thread creation that can be made to fail, as under a process limit: after
// this many more threads, every further one is refused; -1 never.
static int g_threads_before_refusal = -1;

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (g_threads_before_refusal == 0) return EAGAIN;
  if (g_threads_before_refusal > 0) --g_threads_before_refusal;
  return real(thread, attr, start, arg);
}

namespace arcfmt {
namespace {

using namespace arcfmt::testing;

EntryHeader MemberHeader(int method, const Bytes& data, std::uint32_t original, std::uint16_t crc) {
  EntryHeader h;
  h.method = static_cast<std::uint8_t>(method);
  h.SetName("M.BIN");
  h.compressed_size = static_cast<std::uint32_t>(data.size());
  h.original_size = original;
  h.crc = crc;
  return h;
}

Status Decode(int method, const Bytes& data, std::uint32_t original, std::uint16_t crc,
              VectorSink* out = nullptr) {
  MemorySource in(data.data(), data.size());
  return DecodeMember(MemberHeader(method, data, original, crc), in, out);
}

// A squeezed stream by hand: one node, bit 0 the byte 'a', bit 1 the end code.
Bytes SqueezedA(std::uint8_t code_byte) {
  return {1, 0, static_cast<std::uint8_t>(-('a' + 1) & 0xFF), 0xFF, 0xFF, 0xFE, code_byte};
}

TEST(MemberCodec, SqueezedStreamWithoutEndCodeIsReadToTheStatedLength) {
  const Bytes four = ToBytes("aaaa");
  // 0000 then the end code (bit 4): a stream as it should end.
  VectorSink with_end;
  EXPECT_TRUE(Decode(kSqueezed, SqueezedA(0x10), 4, CrcOf(four), &with_end).ok());
  EXPECT_EQ(with_end.bytes, four);
  // Eight zero bits and no end code: the padding would decode to more bytes;
  // the stated length ends the member and its CRC holds.
  VectorSink without_end;
  EXPECT_TRUE(Decode(kSqueezed, SqueezedA(0x00), 4, CrcOf(four), &without_end).ok());
  EXPECT_EQ(without_end.bytes, four);
  // Stated longer than the stream gives: a length error, not a pass.
  EXPECT_EQ(Decode(kSqueezed, SqueezedA(0x10), 5, CrcOf(ToBytes("aaaaa"))).error, Error::kBadLength);
  EXPECT_EQ(Decode(kSqueezed, SqueezedA(0x10), 4, CrcOf(four) ^ 1).error, Error::kBadCrc);
}

// Output past the stated length stops the decoder at once: the sink never
// gets more than the header promises.
TEST(MemberCodec, OutputPastTheStatedLengthIsALengthErrorAndStopsEarly) {
  Bytes data(100000, 'x');
  VectorSink packed;
  MemorySource in(data.data(), data.size());
  ASSERT_TRUE(EncodeMember(kCrunched, in, packed).ok());
  VectorSink out;
  EXPECT_EQ(Decode(kCrunched, packed.bytes, 10, CrcOf(Bytes(10, 'x')), &out).error, Error::kBadLength);
  EXPECT_LE(out.bytes.size(), 10u);
  EXPECT_EQ(Decode(kStored, ToBytes("hello!"), 5, CrcOf(ToBytes("hello"))).error, Error::kBadLength);
  EXPECT_EQ(Decode(kPacked, {'a', 0x90, 200}, 100, CrcOf(Bytes(100, 'a'))).error, Error::kBadLength);
}

TEST(MemberCodec, DamagedStreamsAreNamedErrors) {
  EXPECT_EQ(Decode(kPacked, {0x90, 5}, 4, 0).error, Error::kBadData);       // a count before any byte
  EXPECT_EQ(Decode(kPacked, {'a', 0x90}, 1, 0).error, Error::kTruncatedData);  // a 90h without its count
  EXPECT_EQ(Decode(kSqueezed, {1, 0}, 1, 0).error, Error::kTruncatedData);  // the tree cut short
  EXPECT_EQ(Decode(kCrunched, {}, 0, 0).error, Error::kTruncatedData);    // no code width byte
  EXPECT_TRUE(Decode(kSquashed, {}, 0, 0).ok());                          // squashing has none
  Status s = Decode(12, {1, 2, 3}, 3, 0);
  EXPECT_EQ(s.error, Error::kUnsupportedMethod);
  EXPECT_EQ(s.method, 12);
}

TEST(MemberCodec, InputShorterThanTheCompressedSizeIsTruncated) {
  const Bytes hello = ToBytes("hello");
  MemorySource in(hello.data(), 3);
  EXPECT_EQ(DecodeMember(MemberHeader(kStored, hello, 5, CrcOf(hello)), in, nullptr).error,
            Error::kTruncatedData);
}

TEST(MemberCodec, AFailedWriteIsAWriteError) {
  struct Refuses : ByteSink {
    bool Put(const std::uint8_t*, std::size_t) override { return false; }
  } refuses;
  const Bytes hello = ToBytes("hello");
  MemorySource in(hello.data(), hello.size());
  EXPECT_EQ(DecodeMember(MemberHeader(kStored, hello, 5, CrcOf(hello)), in, &refuses).error,
            Error::kWriteFailed);
}

TEST(MemberCodec, SmallestMethodTiesGoToTheLowerNumber) {
  struct Row {
    std::array<std::uint64_t, 5> sizes;  // methods 2, 3, 4, 8, 9
    int want;
  };
  const Row rows[] = {
      {{10, 10, 10, 10, 10}, 2}, {{10, 9, 9, 9, 9}, 3}, {{10, 11, 9, 9, 9}, 4},
      {{10, 11, 12, 8, 8}, 8},   {{10, 11, 12, 8, 7}, 9}, {{0, 5, 6, 3, 3}, 2},
  };
  for (const Row& r : rows) {
    MethodSizes s;
    s.size[2] = r.sizes[0];
    s.size[3] = r.sizes[1];
    s.size[4] = r.sizes[2];
    s.size[8] = r.sizes[3];
    s.size[9] = r.sizes[4];
    s.size[5] = s.size[6] = s.size[7] = 0;  // never chosen
    EXPECT_EQ(SmallestMethod(s), r.want);
  }
}

// The sizes of pass one are the sizes pass two writes, for every method.
TEST(MemberCodec, SizesMatchWhatIsWritten) {
  Bytes text;
  for (int i = 0; i < 5000; ++i) Append(&text, ToBytes("line " + std::to_string(i * 7 % 311) + "\n"));
  Append(&text, Bytes(700, 0x90));
  MemorySource in(text.data(), text.size());
  MethodSizes sizes;
  ASSERT_TRUE(SizeMethods(in, &sizes, true).ok());
  EXPECT_EQ(sizes.length, text.size());
  EXPECT_EQ(sizes.crc, CrcOf(text));
  for (int m = 2; m <= 9; ++m) {
    for (const MethodSizes* given : {static_cast<const MethodSizes*>(nullptr), static_cast<const MethodSizes*>(&sizes)}) {
      MemorySource again(text.data(), text.size());
      CountingSink count;
      ASSERT_TRUE(EncodeMember(m, again, count, given).ok()) << m;
      EXPECT_EQ(count.count(), sizes.size[m]) << "method " << m;
    }
  }
}

// Method 8 crunched after the run-length stage in form, by hand.
std::uint64_t CrunchedSize(const Bytes& data, RunForm form) {
  CountingSink count;
  LzwEncoder lzw(count, LzwVariant::kCrunch);
  Rle90Packer rle(lzw, form);
  EXPECT_TRUE(rle.Put(data.data(), data.size()) && rle.Finish() && lzw.Finish());
  return count.count();
}

// Method 8 is sized in both run forms and written in the one that crunches
// smaller: runs of 3 and 4 of two letters crunch smaller in pieces (every run
// starts `c 90h`), runs of 258 in the shortest form (one count fewer a run).
TEST(MemberCodec, CrunchingKeepsTheSmallerRunForm) {
  Bytes threes, long_runs;
  unsigned x = 1;
  for (int i = 0; i < 2000; ++i) {
    x = x * 1103515245 + 12345;
    Append(&threes, Bytes((x >> 16) % 2 ? 3 : 4, "ab"[(x >> 20) % 2]));
  }
  for (int i = 0; i < 40; ++i) {
    Append(&long_runs, Bytes(258, static_cast<std::uint8_t>('a' + i % 5)));
    Append(&long_runs, ToBytes("xy"));
  }
  const struct {
    const char* name;
    const Bytes& data;
    RunForm smaller, larger;
  } cases[] = {{"runs of 3 and 4", threes, RunForm::kPieces, RunForm::kShortest},
               {"runs of 258", long_runs, RunForm::kShortest, RunForm::kPieces}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource in(c.data.data(), c.data.size());
    MethodSizes sizes;
    ASSERT_TRUE(SizeMethods(in, &sizes).ok());
    EXPECT_EQ(sizes.crunch_form, c.smaller);
    EXPECT_EQ(sizes.size[kCrunched], CrunchedSize(c.data, c.smaller));
    EXPECT_LT(sizes.size[kCrunched], CrunchedSize(c.data, c.larger));
    EXPECT_EQ(sizes.CopyIsMember(kCrunched), c.smaller == RunForm::kShortest);
    // Written with the sizes, or finding the form by a pass of its own.
    for (const MethodSizes* given : {static_cast<const MethodSizes*>(&sizes), static_cast<const MethodSizes*>(nullptr)}) {
      MemorySource again(c.data.data(), c.data.size());
      VectorSink member;
      ASSERT_TRUE(EncodeMember(kCrunched, again, member, given).ok());
      EXPECT_EQ(member.bytes.size(), sizes.size[kCrunched]);
      VectorSink back;
      EXPECT_TRUE(Decode(kCrunched, member.bytes, static_cast<std::uint32_t>(c.data.size()), sizes.crc, &back).ok());
      EXPECT_EQ(back.bytes, c.data);
    }
  }
}

// A member of more than one chunk is sized on two threads; where either
// cannot be had, the work is done here, with the same sizes.
TEST(MemberCodec, SizingWithoutItsThreadsGivesTheSameSizes) {
  Bytes data;
  for (int i = 0; data.size() < 2'500'000; ++i) Append(&data, ToBytes("row " + std::to_string(i * 13 % 977) + ";"));
  MethodSizes want;
  {
    MemorySource in(data.data(), data.size());
    ASSERT_TRUE(SizeMethods(in, &want, false).ok());
  }
  for (int threads : {0, 1}) {
    g_threads_before_refusal = threads;
    MemorySource in(data.data(), data.size());
    MethodSizes got;
    Status s = SizeMethods(in, &got, false);
    g_threads_before_refusal = -1;
    ASSERT_TRUE(s.ok()) << threads;
    EXPECT_EQ(got.crc, want.crc) << threads;
    EXPECT_EQ(got.length, data.size()) << threads;
    for (int m = 1; m <= 9; ++m) EXPECT_EQ(got.size[m], want.size[m]) << "method " << m << ", threads " << threads;
  }
}

}  // namespace
}  // namespace arcfmt
