#include "arcfmt/archive/reader.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "arcfmt/archive/member_codec.h"

namespace arcfmt {

namespace {

constexpr std::size_t kReadBlock = 256 * 1024;
constexpr std::size_t kWindow = 64 * 1024;
// How far into a program without a header its archive is looked for.
constexpr std::uint64_t kComSearch = 64 * 1024;
// An informational record: two bytes of length, one of type.
constexpr std::size_t kInfoRecordHeader = 3;
// The name a self-extracting program's loader entry has, NUL included.
constexpr char kLoaderName[] = " unpacker ";

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

/// The file offset where an MZ program's image ends, from its header's
/// last-page count and page count; 0 when they make no image.
std::uint64_t ExeImageEnd(const std::uint8_t* head) {
  const std::uint16_t last_page = Get16(head + 2);
  const std::uint16_t pages = Get16(head + 4);
  if (pages == 0 || last_page >= 512) return 0;
  return static_cast<std::uint64_t>(pages) * 512 - (last_page == 0 ? 0 : 512 - last_page);
}

/// The bytes of file from base on, as a file of their own.
class ShiftedFile : public RandomAccessFile {
 public:
  ShiftedFile(RandomAccessFile& file, std::uint64_t base) : file_(file), base_(base) {}
  std::uint64_t Size() const override { return file_.Size() - base_; }
  bool ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n, std::size_t* got) override {
    return file_.ReadAt(base_ + offset, buffer, n, got);
  }

 private:
  RandomAccessFile& file_;
  std::uint64_t base_;
};

/// The bytes [base, base + length) of file, as a file of their own: the list
/// of a subdirectory entry.
class SliceFile : public RandomAccessFile {
 public:
  SliceFile(RandomAccessFile& file, std::uint64_t base, std::uint64_t length)
      : file_(file), base_(base), length_(length) {}
  std::uint64_t Size() const override { return length_; }
  bool ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n, std::size_t* got) override {
    *got = 0;
    if (offset >= length_) return true;
    return file_.ReadAt(base_ + offset, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(n, length_ - offset)),
                        got);
  }

 private:
  RandomAccessFile& file_;
  std::uint64_t base_;
  std::uint64_t length_;
};

/// The entry headers of file read by their sizes alone, as the search for a
/// self-extracting archive walks them.
class EntryWalk {
 public:
  explicit EntryWalk(RandomAccessFile& file) : file_(file), size_(file.Size()) {}

  /// The header at offset (up to kHeaderSize bytes); false when it cannot be read.
  bool Header(std::uint64_t offset, std::uint8_t* out, std::size_t* got) {
    return file_.ReadAt(offset, out, kHeaderSize, got);
  }

  /// True when the entries from offset on reach an end entry after at least
  /// one other entry. With any_first_byte the byte at offset counts as a
  /// marker whatever it is. Offsets from which no end entry is reached are
  /// remembered, so that a search over many offsets reads each entry at most
  /// once.
  bool ReachesEnd(std::uint64_t offset, bool any_first_byte) {
    std::vector<std::uint64_t> path;
    bool reached = false;
    for (std::uint64_t at = offset; at < size_;) {
      if (failed_.count(at) != 0) break;
      path.push_back(at);
      std::uint8_t head[kHeaderSize];
      std::size_t got = 0;
      if (!Header(at, head, &got) || got < 2) break;
      if (head[0] != kMarker && !(any_first_byte && at == offset)) break;
      if (head[1] == kEnd) {
        reached = true;
        break;
      }
      EntryHeader probe;
      probe.method = head[1];
      if (got < probe.StoredSize()) break;
      const std::uint64_t next = at + probe.StoredSize() + ParseHeader(head).compressed_size;
      if (next > size_) break;
      at = next;
    }
    if (!reached) failed_.insert(path.begin(), path.end());
    return reached && path.size() > 1;
  }

  /// True when the entry at offset is a loader's (named " unpacker ").
  bool IsLoader(std::uint64_t offset, std::uint64_t* after) {
    std::uint8_t head[kHeaderSize];
    std::size_t got = 0;
    return Header(offset, head, &got) && IsLoader(offset, head, got, after);
  }
  /// The same for the got bytes of the header at offset, read already.
  bool IsLoader(std::uint64_t offset, const std::uint8_t* head, std::size_t got, std::uint64_t* after) {
    if (got < kHeaderSize || head[0] != kMarker || head[1] == kEnd) return false;
    if (std::memcmp(head + 2, kLoaderName, sizeof kLoaderName) != 0) return false;
    EntryHeader probe;
    probe.method = head[1];
    *after = offset + probe.StoredSize() + ParseHeader(head).compressed_size;
    return *after < size_;
  }

  std::uint64_t size() const { return size_; }

 private:
  RandomAccessFile& file_;
  std::uint64_t size_;
  std::unordered_set<std::uint64_t> failed_;
};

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
  State(RandomAccessFile& f, std::uint64_t at) : file(f), size(f.Size()), start(at), next(at) {}
  RandomAccessFile& file;
  std::uint64_t size;
  std::uint64_t start;     ///< offset of the archive's first entry
  std::uint64_t next;      ///< offset of the next entry
  bool have_entry = false;
  bool at_end = false;
  // For the list of a subdirectory entry: its depth (0 for the archive
  // itself), where its slice begins in the archive, and its folder's path.
  int depth = 0;
  std::uint64_t base = 0;
  std::string folder;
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

ArchiveStart FindArchiveStart(RandomAccessFile& file) {
  EntryWalk walk(file);
  std::uint8_t head[kHeaderSize] = {};
  std::size_t got = 0;
  if (!walk.Header(0, head, &got) || got < 2) return {};
  ArchiveStart start;
  std::uint64_t after = 0;
  if (head[0] == kMarker) {
    if (walk.IsLoader(0, head, got, &after)) start = {after, Stub::kCom};
    return start;
  }
  if (head[0] == 'M' && head[1] == 'Z') {
    const std::uint64_t image_end = got >= 6 ? ExeImageEnd(head) : 0;
    std::uint8_t marker = 0;
    std::size_t one = 0;
    if (image_end > 0 && file.ReadAt(image_end, &marker, 1, &one) && one == 1 && marker == kMarker)
      start = {image_end, Stub::kExe};
    return start;
  }
  // A damaged marker at offset 0 must not make the rest of the archive
  // look like a stub's: the member it hides would go unseen.
  if (walk.ReachesEnd(0, /*any_first_byte=*/true)) return start;
  // The window is read once; walks that leave it read their headers alone.
  const std::uint64_t limit = std::min(kComSearch, walk.size());
  std::vector<std::uint8_t> window(static_cast<std::size_t>(limit));
  std::size_t have = 0;
  if (!file.ReadAt(0, window.data(), window.size(), &have)) return start;
  for (std::size_t at = 1; at < have; ++at) {
    if (window[at] != kMarker || !walk.ReachesEnd(at, false)) continue;
    start = {at, Stub::kCom};
    if (walk.IsLoader(at, &after)) start.offset = after;
    break;
  }
  return start;
}

const char* InfoEntryKind(int method) {
  switch (method) {
    case 20: return "archive information";
    case 21: return "file information";
    case 22: return "operating system information";
  }
  return nullptr;
}

const char* InfoRecordKind(int method, int type) {
  if (method == 20) {
    switch (type) {
      case 0: return "description";
      case 1: return "created by";
      case 2: return "last changed by";
    }
  } else if (method == 21) {
    switch (type) {
      case 0: return "description";
      case 1: return "long name";
      case 2: return "dates and times";
      case 3: return "icon";
      case 4: return "attributes";
      case 5: return "full path";
    }
  }
  return nullptr;
}

bool InfoRecordIsText(int method, int type) {
  return (method == 20 && type <= 2) || (method == 21 && (type <= 1 || type == 4 || type == 5));
}

ArchiveReader::ArchiveReader(RandomAccessFile& file, std::uint64_t start)
    : state_(std::make_unique<State>(file, start)) {}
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
  const bool first = at == s.start;
  if (got == 0) return fail(first ? Error::kNotArchive : Error::kNoEndEntry);
  if (head[0] != kMarker) {
    fail(first ? Error::kNotArchive : Error::kBadHeader);
    if (!first) {
      s.sticky.detail = "after " + s.entry.header.Name();
    } else if (at == 0 && got >= 2 && head[0] == 'M' && head[1] == 'Z') {
      s.sticky.detail = "a DOS program with no archive where its image ends";
    }
    return s.sticky;
  }
  if (got < 2) return fail(Error::kTruncatedHeader);
  if (s.depth > 0 && head[1] == kSubdirEnd) {
    // The end marker of a subdirectory's list: two bytes, as an end entry.
    Entry e;
    e.header.method = kSubdirEnd;
    e.offset = at;
    e.data_offset = at + kEndEntrySize;
    e.end = true;
    s.at_end = true;
    s.next = e.data_offset;
    s.entry = e;
    *entry = e;
    return {};
  }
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
    e.subdir = e.header.method == kSubdir;
    e.info = IsInfoMethod(e.header.method) || e.subdir;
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
  if (state_->have_entry && state_->entry.subdir) {
    return Subdirectory([](const NestedEntry& nested, ArchiveReader& inner) {
      if (nested.entry.subdir) return Status{};  // the walk goes into it itself
      Status st = inner.Test();
      if (!st.ok()) {
        st.member = nested.path;
        st.offset = nested.entry.offset;
      }
      return st;
    });
  }
  if (state_->have_entry && state_->entry.info) return InfoRecords();
  return Decode(nullptr);
}

Status ArchiveReader::Subdirectory(const std::function<Status(const NestedEntry&, ArchiveReader&)>& each) {
  State& s = *state_;
  if (!s.have_entry || !s.entry.subdir) return MakeError(Error::kBadArgument, {}, 0, "no current subdirectory entry");
  const std::string folder = s.folder.empty() ? s.entry.header.Name() : s.folder + "\\" + s.entry.header.Name();
  return WalkList(s.file, s.base, s.entry, folder, s.depth + 1, each);
}

Status ArchiveReader::WalkList(RandomAccessFile& file, std::uint64_t base, const Entry& dir, const std::string& folder,
                               int depth, const std::function<Status(const NestedEntry&, ArchiveReader&)>& each) {
  if (depth > kMostSubdirDepth) {
    return MakeError(Error::kBadHeader, folder, base + dir.offset,
                     "subdirectories nested deeper than " + std::to_string(kMostSubdirDepth));
  }
  SliceFile slice(file, dir.data_offset, dir.header.compressed_size);
  ArchiveReader inner(slice);
  const std::uint64_t inner_base = base + dir.data_offset;
  inner.state_->depth = depth;
  inner.state_->base = inner_base;
  inner.state_->folder = folder;
  while (true) {
    Entry e;
    Status st = inner.Next(&e);
    if (!st.ok()) {
      // The list is part of its entry: what does not hold together in it is damage.
      if (st.error == Error::kNotArchive) {
        st.error = Error::kBadHeader;
        st.detail = "the list of subdirectory " + folder + " does not begin with an entry";
      } else if (st.error == Error::kNoEndEntry) {
        st.detail = "the list of subdirectory " + folder + " has no end marker";
      }
      st.member = st.member.empty() ? folder : folder + "\\" + st.member;
      st.offset += inner_base;
      return st;
    }
    if (e.end) return {};
    NestedEntry nested{e, folder + "\\" + e.header.Name(), depth};
    nested.entry.offset += inner_base;
    nested.entry.data_offset += inner_base;
    if (st = each(nested, inner); !st.ok()) return st;
    if (e.subdir) {
      if (st = WalkList(slice, inner_base, e, nested.path, depth + 1, each); !st.ok()) return st;
    }
  }
}

Status ArchiveReader::InfoRecords(const std::function<void(const InfoRecord&)>& each) {
  State& s = *state_;
  if (!s.have_entry || !s.entry.info || s.entry.subdir)
    return MakeError(Error::kBadArgument, {}, 0, "no current informational entry");
  const std::uint64_t end = s.entry.data_offset + s.entry.header.compressed_size;
  const char* kind = InfoEntryKind(s.entry.header.method);
  const std::string what = std::string(kind ? kind : "informational entry") + " (method " +
                           std::to_string(s.entry.header.method) + ")";
  auto bad = [&](const std::string& why) {
    Status st = s.Here(Error::kBadInfo);
    st.detail = what + ": " + why;
    return st;
  };
  auto at_offset = [](std::uint64_t at) { return " at offset " + std::to_string(at); };
  if (s.entry.header.compressed_size == 0) return bad("it holds no record");
  // Read through in large blocks: an entry of many small records takes no
  // read per record.
  RangeSource source(s.file, s.Buffer(), s.entry.data_offset, end);
  auto take = [&](std::uint8_t* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
      std::size_t got = source.Get(out + done, n - done);
      if (got == 0) break;
      done += got;
    }
    return done == n;
  };
  auto unreadable = [&] {
    Status st = s.Here(Error::kReadFailed);
    st.detail = "cannot read an information record";
    return st;
  };
  for (std::uint64_t at = s.entry.data_offset; at < end;) {
    if (end - at < kInfoRecordHeader) {
      return bad(std::to_string(end - at) + " byte(s)" + at_offset(at) + " are too few for a record header");
    }
    std::uint8_t head[kInfoRecordHeader];
    if (!take(head, sizeof head)) return unreadable();
    const std::uint16_t length = Get16(head);
    if (length < kInfoRecordHeader) {
      return bad("the record" + at_offset(at) + " has length " + std::to_string(length) +
                 ", less than its own 3-byte header");
    }
    if (length > end - at) {
      return bad("the record" + at_offset(at) + " has length " + std::to_string(length) +
                 ", past the entry's end at offset " + std::to_string(end));
    }
    if (each) each(InfoRecord{head[2], at, static_cast<std::uint16_t>(length - kInfoRecordHeader)});
    std::uint8_t data[256];
    for (std::size_t left = length - kInfoRecordHeader; left > 0;) {
      const std::size_t n = std::min(left, sizeof data);
      if (!take(data, n)) return unreadable();
      left -= n;
    }
    at += length;
  }
  return {};
}

Status ArchiveReader::ReadInfoData(const InfoRecord& record, std::size_t max, std::string* data) {
  State& s = *state_;
  std::string bytes(std::min<std::size_t>(max, record.length), '\0');
  std::size_t got = 0;
  if (!s.file.ReadAt(record.offset + kInfoRecordHeader, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size(),
                     &got) ||
      got != bytes.size()) {
    return s.Here(Error::kReadFailed);
  }
  *data = std::move(bytes);
  return {};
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
  if (s.start == 0) return ReadCommentTrailer(s.file, s.next, comments);
  // After a stub, the trailer's descriptor offset counts from the archive's
  // start when the stub was put before a finished archive, and from the
  // file's when the whole file was written at once: a trailer that holds
  // together either way is taken.
  ShiftedFile archive(s.file, s.start);
  Status st = ReadCommentTrailerStrict(archive, s.next - s.start, comments);
  for (ByteSpan& span : comments->tail) span = {span.begin + s.start, span.end + s.start};
  if (st.error == Error::kBadComment) {
    Comments whole;
    if (ReadCommentTrailerStrict(s.file, s.next, &whole).ok()) {
      *comments = std::move(whole);
      return {};
    }
    // Neither reading holds together: those bytes are no trailer of ours,
    // as after any archive, and are kept as such.
    return ReadCommentTrailer(s.file, s.next, comments);
  }
  if (!st.ok()) st.offset += s.start;
  return st;
}

std::uint64_t ArchiveReader::end_offset() const { return state_->next; }

Status TestArchive(RandomAccessFile& file, int* members) {
  ArchiveReader reader(file, FindArchiveStart(file).offset);
  Entry entry;
  int count = 0;
  Status st;
  Status unsupported;  // the first member of a method not decoded; the walk goes on
  while (true) {
    st = reader.Next(&entry);
    if (!st.ok() || entry.end) break;
    st = reader.Test();
    if (entry.info) {
      if (!st.ok()) break;
      continue;
    }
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
