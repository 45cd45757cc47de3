#include "arcfmt/archive/prepare.h"

#include <gtest/gtest.h>

#include <random>

#include "arcfmt/archive/archive_testing.h"
#include "arcfmt/archive/writer.h"

namespace arcfmt {
namespace {

using namespace arcfmt::testing;

// A memory source that counts the bytes it hands out.
class CountedSource : public RewindableSource {
 public:
  explicit CountedSource(const Bytes& data) : in_(data.data(), data.size()) {}
  std::size_t Get(std::uint8_t* buffer, std::size_t n) override {
    std::size_t got = in_.Get(buffer, n);
    read_ += got;
    return got;
  }
  bool Rewind() override { return in_.Rewind(); }
  std::uint64_t read() const { return read_; }

 private:
  MemorySource in_;
  std::uint64_t read_ = 0;
};

// Inputs each of which makes another method the smallest one.
struct Input {
  const char* name;
  Bytes data;
  int best;  ///< the method kBest picks for it
};
std::vector<Input> Inputs() {
  std::mt19937 rng(5);
  Bytes noise, skewed, text, runs(20, 'r');
  for (int i = 0; i < 3000; ++i) noise.push_back(static_cast<std::uint8_t>(rng()));
  for (int i = 0; i < 30000; ++i) {
    unsigned r = rng() % 100;
    skewed.push_back(static_cast<std::uint8_t>(r < 45 ? 0 : r < 55 ? 1 : r < 60 ? 2 : rng()));
  }
  for (int i = 0; i < 4000; ++i) Append(&text, ToBytes("The line " + std::to_string(i % 97) + " of the text.\r\n"));
  return {{"NOISE.BIN", noise, kStored},
          {"RUNS.BIN", runs, kPacked},
          {"SKEWED.BIN", skewed, kSqueezed},
          {"TEXT.TXT", text, kCrunched}};
}

// The member as the writer puts it from its input, nothing held: the bytes
// every held form must give again.
Bytes Written(const PreparedMember& member, RewindableSource* input) {
  VectorSink out;
  ArchiveWriter writer(out);
  Status s = writer.AddPrepared(member, input);
  EXPECT_TRUE(s.ok()) << member.header.Name() << ": " << s.Message();
  return out.bytes;
}

// Held in memory, spilled to the file, or not held at all: the member's
// bytes are the same, and the input is read once unless nothing is held.
TEST(Prepare, HeldSpilledOrEncodedAgainTheMemberIsTheSame) {
  const struct {
    const char* what;
    CandidateStore::Budget budget;
    bool held;
  } kBudgets[] = {{"in memory", {1u << 20, 0}, true}, {"in the file", {0, 1u << 20}, true}, {"no room", {0, 0, 0}, false}};
  for (const Input& in : Inputs()) {
    for (int method : {kBest, 2, 3, 4, 5, 6, 7, 8, 9}) {
      const std::string what = std::string(in.name) + " method " + std::to_string(method);
      // A forced stored or squeezed member is never held (its fixture reads it again).
      const bool holdable = method == kBest || (method != kStored && method != kSqueezed);
      CandidateStore none({0, 0, 0});
      PreparedMember reference;
      CountedSource first(in.data);
      ASSERT_TRUE(PrepareMember({in.name, 0x2A21, 0x6000}, first, method, none, &reference).ok()) << what;
      ASSERT_FALSE(reference.held.ok()) << what;
      ASSERT_TRUE(first.Rewind());
      const Bytes expected = Written(reference, &first);
      EXPECT_EQ(reference.header.method, method == kBest ? in.best : method) << what;
      EXPECT_EQ(reference.header.original_size, in.data.size()) << what;

      for (const auto& b : kBudgets) {
        CandidateStore store(b.budget);
        PreparedMember member;
        CountedSource source(in.data);
        ASSERT_TRUE(PrepareMember({in.name, 0x2A21, 0x6000}, source, method, store, &member).ok()) << what;
        const bool held = holdable && b.held;
        EXPECT_EQ(member.held.ok(), held) << what << " " << b.what;
        EXPECT_EQ(source.read(), in.data.size()) << what << " " << b.what;
        if (!held) {
          ASSERT_TRUE(source.Rewind());
        }
        EXPECT_EQ(Written(member, held ? nullptr : &source), expected) << what << " " << b.what;
        // Squeezing from the input again counts its bytes first.
        const int readings = held ? 1 : member.header.method == kSqueezed ? 3 : 2;
        EXPECT_EQ(source.read(), readings * in.data.size()) << what << " " << b.what;
      }
    }
  }
}

// Many members prepared ahead share the budget: memory and file stay within
// it, a member past it is not held, and released room is taken again.
TEST(Prepare, MembersPreparedAheadStayWithinTheBudget) {
  constexpr std::size_t kMemory = 64 * 1024;
  constexpr std::uint64_t kSpill = 128 * 1024;
  CandidateStore store({kMemory, kSpill});
  const Input text = Inputs()[3];  // about 80 KB of text, some 4 KB squashed
  std::vector<PreparedMember> members(100);
  int held = 0;
  for (PreparedMember& m : members) {
    MemorySource source(text.data.data(), text.data.size());
    ASSERT_TRUE(PrepareMember({text.name}, source, kBest, store, &m).ok());
    EXPECT_LE(store.in_memory(), kMemory);
    EXPECT_LE(store.in_file(), kSpill);
    EXPECT_EQ(store.in_work(), 0u) << "a prepared member is sealed or not held";
    held += m.held.ok() ? 1 : 0;
  }
  EXPECT_GT(held, 10);
  EXPECT_LT(held, 100);
  EXPECT_GT(store.spilled(), 0u);
  EXPECT_FALSE(members.back().held.ok());
  for (PreparedMember& m : members) m.held.Release();
  EXPECT_EQ(store.in_memory(), 0u);
  EXPECT_EQ(store.in_file(), 0u);
  MemorySource again(text.data.data(), text.data.size());
  PreparedMember last;
  ASSERT_TRUE(PrepareMember({text.name}, again, kBest, store, &last).ok());
  EXPECT_TRUE(last.held.ok());
}

TEST(Prepare, RefusesWhatCannotBeAMember) {
  CandidateStore store;
  PreparedMember m;
  MemorySource empty(nullptr, 0);
  EXPECT_EQ(PrepareMember({"LONGNAME.TEXT"}, empty, kBest, store, &m).error, Error::kBadArgument);
  EXPECT_EQ(PrepareMember({"A.TXT"}, empty, 10, store, &m).error, Error::kBadArgument);
  VectorSink out;
  ArchiveWriter writer(out);
  ASSERT_TRUE(PrepareMember({"A.TXT"}, empty, kStored, store, &m).ok());
  EXPECT_EQ(writer.AddPrepared(m, nullptr).error, Error::kBadArgument) << "not held and no input";
  EXPECT_TRUE(out.bytes.empty());
}

}  // namespace
}  // namespace arcfmt
