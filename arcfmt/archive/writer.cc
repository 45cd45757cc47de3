#include "arcfmt/archive/writer.h"

#include <algorithm>
#include <cstdint>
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

// A rewindable source that checksums and counts what it hands out since its
// last rewind: an input encoded again, checked against what was prepared.
class ChecksummedSource : public RewindableSource {
 public:
  explicit ChecksummedSource(RewindableSource& in) : in_(in) {}
  std::size_t Get(std::uint8_t* buffer, std::size_t n) override {
    std::size_t got = in_.Get(buffer, n);
    crc_ = Crc16(crc_, buffer, got);
    length_ += got;
    return got;
  }
  bool failed() const override { return in_.failed(); }
  bool Rewind() override {
    crc_ = 0;
    length_ = 0;
    return in_.Rewind();
  }
  std::uint16_t crc() const { return crc_; }
  std::uint64_t length() const { return length_; }

 private:
  RewindableSource& in_;
  std::uint16_t crc_ = 0;
  std::uint64_t length_ = 0;
};

Status Argument(std::string detail, std::string member = {}) {
  return MakeError(Error::kBadArgument, std::move(member), 0, std::move(detail));
}

/// kTooLarge, at the entry's offset, when n bytes more at offset at would
/// take the archive past the format's limit: an entry is refused before any
/// of it is written, so what was written stays an archive the format holds.
Status Room(std::uint64_t at, std::uint64_t n, const std::string& member = {}) {
  if (n <= kMaxArchiveSize && at <= kMaxArchiveSize - n) return {};
  return MakeError(Error::kTooLarge, member, at, "the new archive would pass the limit");
}

}  // namespace

struct ArchiveWriter::State {
  explicit State(ByteSink& o) : out(o) {}
  CountedSink out;
  /// What AddMember holds between preparing a member and writing it: as it
  /// holds one member at a time, a little memory and as much file as needed.
  CandidateStore store{{256u << 10, UINT64_MAX, 768u << 10}};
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
  PreparedMember prepared;
  Status st = PrepareMember(info, data, method, s.store, &prepared);
  if (!st.ok()) {
    if (st.error != Error::kBadArgument) st.offset = s.out.count();
    return st;
  }
  if (!prepared.held.ok() && !data.Rewind()) {
    return MakeError(Error::kReadFailed, prepared.header.Name(), s.out.count(), "cannot read the input a second time");
  }
  return AddPrepared(prepared, &data, written);
}

Status ArchiveWriter::AddPrepared(const PreparedMember& member, RewindableSource* input, MemberWritten* written) {
  State& s = *state_;
  if (!s.sticky.ok()) return s.sticky;
  if (s.finished) return Argument("the archive is finished");
  const EntryHeader& header = member.header;
  const std::string name = header.Name();
  const int m = header.method;
  if (m < kStored || m > kSquashed) return Argument("no method " + std::to_string(m) + " to write", name);
  if (!member.held.ok() && input == nullptr) return Argument("neither held nor given its input", name);
  const std::uint64_t at = s.out.count();
  if (Status st = Room(at, header.StoredSize() + header.compressed_size, name); !st.ok()) return st;

  std::uint8_t head[kHeaderSize];
  SerializeHeader(header, head);
  if (!s.out.Put(head, header.StoredSize())) return s.WriteFailed(name, at);
  const std::uint64_t data_at = s.out.count();
  // The header is out already: after a failure the archive cannot go on.
  auto stuck = [&](Error e, const char* detail) {
    s.sticky = MakeError(e, name, at, detail);
    return s.sticky;
  };
  if (member.held.ok()) {
    Error e = member.held.Replay(s.out);
    if (s.out.failed() || e == Error::kWriteFailed) return s.WriteFailed(name, at);
    if (e != Error::kOk) return stuck(e, "cannot read back the compressed member");
    if (s.out.count() - data_at != header.compressed_size) return stuck(Error::kReadFailed, "the compressed member changed size");
  } else {
    ChecksummedSource source(*input);
    MethodSizes form;  // only the run form is known; the rest is found again
    form.crunch_form = member.crunch_form;
    Status st = EncodeMember(m, source, s.out, &form);
    if (s.out.failed()) return s.WriteFailed(name, at);
    if (!st.ok()) {
      st.member = name;
      st.offset = at;
      s.sticky = st;
      return st;
    }
    if (s.out.count() - data_at != header.compressed_size || source.crc() != header.crc ||
        source.length() != header.original_size)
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
  const Entry& entry = reader.entry();
  if (Status st = Room(at, entry.data_offset - entry.offset + entry.header.compressed_size, entry.header.Name());
      !st.ok())
    return st;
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
  if (Status st = Room(at, header.StoredSize() + header.compressed_size, header.Name()); !st.ok()) return st;
  std::uint8_t bytes[kHeaderSize];
  SerializeHeader(header, bytes);
  if (!s.out.Put(bytes, header.StoredSize())) return s.WriteFailed(header.Name(), at);
  return s.Copied(reader.CopyData(s.out), at);
}

Status ArchiveWriter::Finish(const Comments& comments, RandomAccessFile* tail_from) {
  State& s = *state_;
  if (!s.sticky.ok()) return s.sticky;
  if (s.finished) return Argument("the archive is finished");
  const std::uint64_t tail = comments.TailSize();
  if (tail != 0 && tail_from == nullptr) return Argument("no file to copy the bytes after the end entry from");
  const std::uint64_t at = s.out.count();
  const std::uint8_t end[kEndEntrySize] = {kMarker, kEnd};
  if (tail > kMaxArchiveSize) return Room(at, tail);
  const std::vector<std::uint8_t> trailer =
      comments.empty() ? std::vector<std::uint8_t>{} : SerializeComments(comments, at + kEndEntrySize + tail);
  if (Status st = Room(at, kEndEntrySize + tail + trailer.size()); !st.ok()) return st;
  if (!s.out.Put(end, kEndEntrySize)) return s.WriteFailed({}, at);
  std::vector<std::uint8_t> buffer;
  for (const ByteSpan& span : comments.tail) {
    if (buffer.empty()) buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(64u << 10, tail)));
    for (std::uint64_t from = span.begin; from < span.end;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), span.end - from));
      std::size_t got = 0;
      if (!tail_from->ReadAt(from, buffer.data(), want, &got) || got != want) {
        s.sticky = MakeError(Error::kReadFailed, {}, from, "cannot read the bytes after the old end entry");
        return s.sticky;
      }
      if (!s.out.Put(buffer.data(), got)) return s.WriteFailed({}, at);
      from += got;
    }
  }
  if (!trailer.empty() && !s.out.Put(trailer.data(), trailer.size())) return s.WriteFailed({}, at);
  s.finished = true;
  return {};
}

}  // namespace arcfmt
