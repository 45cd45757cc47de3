#include "arcfmt/archive/reader.h"

#include <algorithm>
#include <vector>

#include "arcfmt/archive/member_codec.h"

namespace arcfmt {

namespace {

constexpr std::size_t kReadBlock = 256 * 1024;
constexpr std::size_t kWindow = 64 * 1024;

// A byte range of the file, read in large blocks into one buffer.
class RangeSource : public ByteSource {
 public:
  RangeSource(RandomAccessFile& file, std::vector<std::uint8_t>& buffer, std::uint64_t begin,
              std::uint64_t end)
      : file_(file), buffer_(buffer), pos_(begin), end_(end) {}
  std::size_t Get(std::uint8_t* out, std::size_t n) override {
    if (!Refill()) return 0;
    std::size_t take = std::min(n, have_ - used_);
    std::copy_n(buffer_.data() + used_, take, out);
    used_ += take;
    return take;
  }
  bool failed() const override { return failed_; }
  /// Hands out the buffered bytes without a copy; false at the end.
  bool Next(const std::uint8_t** data, std::size_t* n) {
    if (!Refill()) return false;
    *data = buffer_.data() + used_;
    *n = have_ - used_;
    used_ = have_;
    return true;
  }

 private:
  bool Refill() {
    if (used_ < have_) return true;
    if (failed_ || pos_ >= end_) return false;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), end_ - pos_));
    std::size_t got = 0;
    if (!file_.ReadAt(pos_, buffer_.data(), want, &got)) failed_ = true;
    if (got == 0) return false;
    pos_ += got;
    have_ = got;
    used_ = 0;
    return true;
  }

  RandomAccessFile& file_;
  std::vector<std::uint8_t>& buffer_;
  std::uint64_t pos_;
  std::uint64_t end_;
  std::size_t have_ = 0;
  std::size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace

struct ArchiveReader::State {
  explicit State(RandomAccessFile& f) : file(f), size(f.Size()) {}
  RandomAccessFile& file;
  std::uint64_t size;
  std::uint64_t next = 0;  ///< offset of the next entry
  bool have_entry = false;
  bool at_end = false;
  Status sticky;  ///< the error Next found; every later call repeats it
  Entry entry;
  std::vector<std::uint8_t> buffer;
  // A window of the file that entry headers are read from, so that an
  // archive of many small members takes one read per window, not per entry.
  std::vector<std::uint8_t> window;
  std::uint64_t window_offset = 0;
  std::size_t window_size = 0;

  bool ReadHeader(std::uint64_t at, std::uint8_t* out, std::size_t* got) {
    if (at < window_offset || at + kHeaderSize > window_offset + window_size) {
      // Sized to the file: a small archive touches (and zeroes) no more memory than it needs.
      if (window.empty()) window.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size)));
      if (at >= window_offset && at < window_offset + window_size &&
          window_offset + window_size == size) {
        // The window already reaches the end of the file.
      } else {
        window_offset = at;
        window_size = 0;
        if (!file.ReadAt(at, window.data(), window.size(), &window_size)) return false;
      }
    }
    std::uint64_t avail = window_offset + window_size - at;
    *got = static_cast<std::size_t>(std::min<std::uint64_t>(kHeaderSize, avail));
    std::copy_n(window.data() + (at - window_offset), *got, out);
    return true;
  }

  Status Here(Error e) const { return MakeError(e, entry.header.Name(), entry.offset); }
  std::vector<std::uint8_t>& Buffer() {
    if (buffer.empty()) buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlock, size)));
    return buffer;
  }
};

ArchiveReader::ArchiveReader(RandomAccessFile& file) : state_(std::make_unique<State>(file)) {}
ArchiveReader::~ArchiveReader() = default;

Status ArchiveReader::Next(Entry* entry) {
  State& s = *state_;
  if (!s.sticky.ok()) return s.sticky;
  if (s.at_end) {
    *entry = s.entry;
    return {};
  }
  const std::uint64_t at = s.next;
  s.have_entry = false;
  auto fail = [&](Error e, std::string member = {}) {
    s.sticky = MakeError(e, std::move(member), at);
    return s.sticky;
  };
  // Past the format's limit no size or comment offset could reach: such a
  // file is no archive of the format, and not a damaged one either.
  if (at == 0 && s.size > kMaxArchiveSize) return fail(Error::kTooLarge);
  std::uint8_t head[kHeaderSize] = {};
  std::size_t got = 0;
  if (!s.ReadHeader(at, head, &got)) {
    s.sticky = fail(Error::kReadFailed);
    s.sticky.detail = "cannot read the entry header";
    return s.sticky;
  }
  if (got == 0) return fail(at == 0 ? Error::kNotArchive : Error::kNoEndEntry);
  if (head[0] != kMarker) {
    fail(at == 0 ? Error::kNotArchive : Error::kBadHeader);
    if (at != 0) s.sticky.detail = "after " + s.entry.header.Name();
    return s.sticky;
  }
  if (got < 2) return fail(Error::kTruncatedHeader);
  EntryHeader probe;
  probe.method = head[1];
  const std::size_t need = probe.StoredSize();
  if (got < need) {
    std::string name;
    if (got >= 2 + kNameField) name = ParseHeader(head).Name();
    return fail(Error::kTruncatedHeader, name);
  }
  Entry e;
  e.header = ParseHeader(head);
  e.offset = at;
  e.data_offset = at + need;
  if (e.header.method == kEnd) {
    e.end = true;
    s.at_end = true;
    s.next = e.data_offset;
  } else {
    e.info = IsInfoMethod(e.header.method);
    if (e.data_offset + e.header.compressed_size > s.size)
      return fail(Error::kSizePastEnd, e.header.Name());
    s.next = e.data_offset + e.header.compressed_size;
  }
  s.entry = e;
  s.have_entry = !e.end;
  *entry = e;
  return {};
}

Status ArchiveReader::Extract(ByteSink& sink) { return Decode(&sink); }

Status ArchiveReader::Test() {
  if (state_->have_entry && state_->entry.info) return {};
  return Decode(nullptr);
}

Status ArchiveReader::Decode(ByteSink* sink) {
  State& s = *state_;
  if (!s.have_entry) return MakeError(Error::kBadArgument, {}, 0, "no current member");
  if (s.entry.info) {
    Status st = s.Here(Error::kBadArgument);
    st.detail = "an informational entry holds no member";
    return st;
  }
  if (!IsDecodedMethod(s.entry.header.method)) {
    Status st = s.Here(Error::kUnsupportedMethod);
    st.method = s.entry.header.method;
    return st;
  }
  RangeSource source(s.file, s.Buffer(), s.entry.data_offset,
                     s.entry.data_offset + s.entry.header.compressed_size);
  Status st = DecodeMember(s.entry.header, source, sink);
  if (!st.ok()) {
    st.member = s.entry.header.Name();
    st.offset = s.entry.offset;
  }
  return st;
}

Status ArchiveReader::CopyRaw(ByteSink& sink) { return Copy(sink, /*with_header=*/true); }

const Entry& ArchiveReader::entry() const { return state_->entry; }

Status ArchiveReader::CopyData(ByteSink& sink) { return Copy(sink, /*with_header=*/false); }

Status ArchiveReader::Copy(ByteSink& sink, bool with_header) {
  State& s = *state_;
  if (!s.have_entry) return MakeError(Error::kBadArgument, {}, 0, "no current entry");
  RangeSource source(s.file, s.Buffer(), with_header ? s.entry.offset : s.entry.data_offset,
                     s.entry.data_offset + s.entry.header.compressed_size);
  const std::uint8_t* data;
  std::size_t len;
  while (source.Next(&data, &len))
    if (!sink.Put(data, len)) return s.Here(Error::kWriteFailed);
  if (source.failed()) return s.Here(Error::kReadFailed);
  return {};
}

Status ArchiveReader::ReadComments(Comments* comments) {
  State& s = *state_;
  if (!s.at_end) return MakeError(Error::kBadArgument, {}, 0, "the end entry has not been read");
  return ReadCommentTrailer(s.file, s.next, comments);
}

std::uint64_t ArchiveReader::end_offset() const { return state_->next; }

Status TestArchive(RandomAccessFile& file, int* members) {
  ArchiveReader reader(file);
  Entry entry;
  int count = 0;
  Status st;
  Status unsupported;  // the first member of a method not decoded; the walk goes on
  while (true) {
    st = reader.Next(&entry);
    if (!st.ok() || entry.end) break;
    if (entry.info) continue;
    st = reader.Test();
    if (st.error == Error::kUnsupportedMethod) {
      if (unsupported.ok()) unsupported = st;
      continue;
    }
    if (!st.ok()) break;
    ++count;
  }
  if (members != nullptr) *members = count;
  return st.ok() ? unsupported : st;
}

}  // namespace arcfmt
