#include "arcfmt/archive/writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "arcfmt/archive/member_codec.h"
#include "arcfmt/common/crc16.h"

namespace arcfmt {

namespace {

// Passes bytes to out, counting them; remembers a refused write.
class CountedSink : public ByteSink {
 public:
  explicit CountedSink(ByteSink& out) : out_(out) {}
  bool Put(const std::uint8_t* data, std::size_t n) override {
    if (failed_) return false;
    if (n != 0 && !out_.Put(data, n)) {
      failed_ = true;
      return false;
    }
    count_ += n;
    return true;
  }
  std::uint64_t count() const { return count_; }
  bool failed() const { return failed_; }

 private:
  ByteSink& out_;
  std::uint64_t count_ = 0;
  bool failed_ = false;
};

// A rewindable source that checksums what it hands out after its first
// rewind (the second reading, checked against the first one's sizes).
class ChecksummedSource : public RewindableSource {
 public:
  explicit ChecksummedSource(RewindableSource& in) : in_(in) {}
  std::size_t Get(std::uint8_t* buffer, std::size_t n) override {
    std::size_t got = in_.Get(buffer, n);
    if (rewound_) crc_ = Crc16(crc_, buffer, got);
    length_ += got;
    return got;
  }
  bool failed() const override { return in_.failed(); }
  bool Rewind() override {
    crc_ = 0;
    length_ = 0;
    rewound_ = true;
    return in_.Rewind();
  }
  std::uint16_t crc() const { return crc_; }
  std::uint64_t length() const { return length_; }

 private:
  RewindableSource& in_;
  std::uint16_t crc_ = 0;
  std::uint64_t length_ = 0;
  bool rewound_ = false;
};

// One candidate method's output from the sizing pass: the first kKeep bytes
// in memory, the rest in an unnamed temporary file. A candidate that cannot
// be held is dropped (the member is then encoded again from its input).
class Candidate : public ByteSink {
 public:
  static constexpr std::size_t kKeep = 256 * 1024;
  ~Candidate() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  bool Put(const std::uint8_t* data, std::size_t n) override {
    if (failed_) return false;
    std::size_t take = std::min(n, kKeep - memory_.size());
    memory_.insert(memory_.end(), data, data + take);
    if (take == n) return true;
    if (file_ == nullptr && (file_ = std::tmpfile()) == nullptr) return Drop();
    if (std::fwrite(data + take, 1, n - take, file_) != n - take) return Drop();
    return true;
  }
  bool ok() const { return !failed_; }
  /// Passes what is held to out: kOk, kWriteFailed or kReadFailed.
  Error Replay(ByteSink& out) {
    if (!memory_.empty() && !out.Put(memory_.data(), memory_.size())) return Error::kWriteFailed;
    if (file_ == nullptr) return Error::kOk;
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) return Error::kReadFailed;
    std::vector<std::uint8_t> buffer(64 * 1024);
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file_))
      if (!out.Put(buffer.data(), n)) return Error::kWriteFailed;
    return std::ferror(file_) ? Error::kReadFailed : Error::kOk;
  }

 private:
  bool Drop() {
    failed_ = true;
    memory_ = {};
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  std::vector<std::uint8_t> memory_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

Status Argument(std::string detail, std::string member = {}) {
  return MakeError(Error::kBadArgument, std::move(member), 0, std::move(detail));
}

}  // namespace

struct ArchiveWriter::State {
  explicit State(ByteSink& o) : out(o) {}
  CountedSink out;
  bool finished = false;
  Status sticky;  ///< a failed write: nothing more is written after it

  Status WriteFailed(const std::string& member, std::uint64_t at) {
    sticky = MakeError(Error::kWriteFailed, member, at);
    return sticky;
  }
  /// The end of a copy of an entry that began at offset at: a failure
  /// sticks, since a part of the entry may be out already.
  Status Copied(Status st, std::uint64_t at) {
    if (out.failed()) {
      sticky = st;
      sticky.offset = at;
      return sticky;
    }
    if (!st.ok()) sticky = st;
    return st;
  }
};

ArchiveWriter::ArchiveWriter(ByteSink& out) : state_(std::make_unique<State>(out)) {}
ArchiveWriter::~ArchiveWriter() = default;

std::uint64_t ArchiveWriter::offset() const { return state_->out.count(); }

Status ArchiveWriter::AddMember(const MemberInfo& info, RewindableSource& data, int method,
                                MemberWritten* written) {
  State& s = *state_;
  if (!s.sticky.ok()) return s.sticky;
  if (s.finished) return Argument("the archive is finished");
  const std::string name = UpperName(info.name);
  if (!IsDosName(name)) return Argument("not a DOS 8.3 name", info.name);
  if (method != kBest && (method < kStored || method > kSquashed))
    return Argument("no method " + std::to_string(method) + " to write", name);
  const std::uint64_t at = s.out.count();

  // The candidates that are kept while sizing: a second reading is then
  // needed only when stored or squeezed wins (squeezing needs its counts).
  std::array<std::unique_ptr<Candidate>, 10> kept;
  std::array<ByteSink*, 10> copies{};
  for (int m : {kPacked, kCrunchedOld, kCrunchedOldRle, kCrunchedNewHash, kCrunched, kSquashed}) {
    bool wanted = method == kBest ? (m == kPacked || m == kCrunched || m == kSquashed) : m == method;
    if (!wanted) continue;
    kept[m] = std::make_unique<Candidate>();
    copies[m] = kept[m].get();
  }
  ChecksummedSource source(data);
  MethodSizes sizes;
  Status st = SizeMethods(source, &sizes, method >= kCrunchedOld && method <= kCrunchedNewHash, copies);
  if (!st.ok()) {
    st.member = name;
    st.offset = at;
    return st;
  }
  const int m = method == kBest ? SmallestMethod(sizes) : method;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (sizes.length > kMax || sizes.size[m] > kMax) return Argument("larger than 4 GiB", name);

  EntryHeader header;
  header.method = static_cast<std::uint8_t>(m);
  header.SetName(name);
  header.compressed_size = static_cast<std::uint32_t>(sizes.size[m]);
  header.date = info.date;
  header.time = info.time;
  header.crc = sizes.crc;
  header.original_size = static_cast<std::uint32_t>(sizes.length);

  Candidate* held = kept[m] && kept[m]->ok() && sizes.CopyIsMember(m) ? kept[m].get() : nullptr;
  for (int other = 0; other < 10; ++other)
    if (other != m) kept[other].reset();
  if (held == nullptr && !source.Rewind()) {
    return MakeError(Error::kReadFailed, name, at, "cannot read the input a second time");
  }
  std::uint8_t head[kHeaderSize];
  SerializeHeader(header, head);
  if (!s.out.Put(head, header.StoredSize())) return s.WriteFailed(name, at);
  const std::uint64_t data_at = s.out.count();
  // The header is out already: after a failure the archive cannot go on.
  auto stuck = [&](Error e, const char* detail) {
    s.sticky = MakeError(e, name, at, detail);
    return s.sticky;
  };
  if (held != nullptr) {
    Error e = held->Replay(s.out);
    if (s.out.failed() || e == Error::kWriteFailed) return s.WriteFailed(name, at);
    if (e != Error::kOk) return stuck(e, "cannot read back the compressed member");
    if (s.out.count() - data_at != sizes.size[m]) return stuck(Error::kReadFailed, "the compressed member changed size");
  } else {
    st = EncodeMember(m, source, s.out, &sizes);
    if (s.out.failed()) return s.WriteFailed(name, at);
    if (!st.ok()) {
      st.member = name;
      st.offset = at;
      s.sticky = st;
      return st;
    }
    if (s.out.count() - data_at != sizes.size[m] || source.crc() != sizes.crc || source.length() != sizes.length)
      return stuck(Error::kReadFailed, "the input changed between its two readings");
  }
  if (written != nullptr) {
    written->header = header;
    written->offset = at;
  }
  return {};
}

Status ArchiveWriter::CopyEntry(ArchiveReader& reader) {
  State& s = *state_;
  if (!s.sticky.ok()) return s.sticky;
  if (s.finished) return Argument("the archive is finished");
  const std::uint64_t at = s.out.count();
  return s.Copied(reader.CopyRaw(s.out), at);
}

Status ArchiveWriter::CopyEntryAs(ArchiveReader& reader, const EntryHeader& header) {
  State& s = *state_;
  if (!s.sticky.ok()) return s.sticky;
  if (s.finished) return Argument("the archive is finished");
  const EntryHeader& stored = reader.entry().header;
  if (header.method == kEnd || header.method != stored.method ||
      header.compressed_size != stored.compressed_size || header.StoredSize() != stored.StoredSize())
    return Argument("the header does not fit the entry's data", header.Name());
  const std::uint64_t at = s.out.count();
  std::uint8_t bytes[kHeaderSize];
  SerializeHeader(header, bytes);
  if (!s.out.Put(bytes, header.StoredSize())) return s.WriteFailed(header.Name(), at);
  return s.Copied(reader.CopyData(s.out), at);
}

Status ArchiveWriter::Finish(const Comments& comments) {
  State& s = *state_;
  if (!s.sticky.ok()) return s.sticky;
  if (s.finished) return Argument("the archive is finished");
  const std::uint64_t at = s.out.count();
  const std::uint8_t end[kEndEntrySize] = {kMarker, kEnd};
  if (!s.out.Put(end, kEndEntrySize)) return s.WriteFailed({}, at);
  if (!comments.empty()) {
    std::vector<std::uint8_t> trailer = SerializeComments(comments, s.out.count());
    if (!s.out.Put(trailer.data(), trailer.size())) return s.WriteFailed({}, at);
  }
  s.finished = true;
  return {};
}

}  // namespace arcfmt
