#include "arcfmt/archive/comments.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace arcfmt {

namespace {

constexpr std::size_t kTrailerSize = 8;
constexpr std::uint8_t kSignature[4] = {'P', 'K', 0xAA, 0x55};

Status Bad(std::uint64_t offset, std::string detail) {
  return MakeError(Error::kBadComment, {}, offset, std::move(detail));
}

bool ReadExactly(RandomAccessFile& file, std::uint64_t offset, std::uint8_t* buffer, std::size_t n) {
  std::size_t got = 0;
  return file.ReadAt(offset, buffer, n, &got) && got == n;
}

}  // namespace

std::string Comments::ArchiveComment() const {
  if (!archive_record) return {};
  std::string text = *archive_record;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

std::uint64_t Comments::TailSize() const {
  std::uint64_t n = 0;
  for (const ByteSpan& span : tail) n += span.size();
  return n;
}

bool Comments::SetArchiveComment(const std::string& text) {
  if (text.size() > kCommentSize) return false;
  if (text.empty()) {
    archive_record.reset();
    return true;
  }
  archive_record = text + std::string(kCommentSize - text.size(), ' ');
  return true;
}

std::vector<std::uint8_t> SerializeComments(const Comments& comments, std::uint64_t trailer_offset) {
  std::vector<std::uint8_t> out;
  if (comments.empty()) return out;
  auto append = [&out](const std::string& record) {
    std::string r = record.substr(0, kCommentSize);
    r.resize(kCommentSize, ' ');
    out.insert(out.end(), r.begin(), r.end());
  };
  if (comments.archive_record) append(*comments.archive_record);
  const std::uint64_t descriptor = trailer_offset + out.size();
  std::string d = comments.descriptor_record.size() == kCommentSize ? comments.descriptor_record
                                                                     : std::string(kCommentSize, ' ');
  d[0] = comments.file_records.empty() ? ' ' : '\x01';
  d[3] = comments.archive_record ? '\0' : ' ';
  append(d);
  for (const std::string& r : comments.file_records) append(r);
  out.insert(out.end(), kSignature, kSignature + 4);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(descriptor >> (8 * i)));
  return out;
}

namespace {

// The most padding looked past for a trailer: one block of the largest size
// old transfer programs filled out (1 KiB).
constexpr std::size_t kMostPadding = 1024;

// Reads the trailer whose 8 bytes end at file_end.
Status ParseTrailer(RandomAccessFile& file, std::uint64_t end_offset, std::uint64_t file_end,
                    Comments* comments) {
  *comments = Comments{};
  const std::uint64_t trailer = file_end - kTrailerSize;
  std::uint8_t t[kTrailerSize];
  if (!ReadExactly(file, trailer, t, kTrailerSize)) return MakeError(Error::kReadFailed, {}, trailer);
  const std::uint64_t d = t[4] | (t[5] << 8) | (t[6] << 16) | (static_cast<std::uint64_t>(t[7]) << 24);
  if (d < end_offset || d + kCommentSize > trailer)
    return Bad(trailer, "descriptor offset " + std::to_string(d) + " outside the trailer");
  char record[kCommentSize];
  auto read_record = [&](std::uint64_t at) {
    return ReadExactly(file, at, reinterpret_cast<std::uint8_t*>(record), kCommentSize);
  };
  if (!read_record(d)) return MakeError(Error::kReadFailed, {}, d);
  comments->descriptor_record.assign(record, kCommentSize);
  const bool has_files = record[0] == '\x01';
  const bool has_archive = record[3] == '\0';
  if (has_archive) {
    if (d < end_offset + kCommentSize) return Bad(d, "no room for the archive comment before the descriptor");
    if (!read_record(d - kCommentSize)) return MakeError(Error::kReadFailed, {}, d - kCommentSize);
    comments->archive_record = std::string(record, kCommentSize);
  }
  const std::uint64_t first = d + kCommentSize;
  const std::uint64_t span = trailer - first;
  if (!has_files && span != 0) return Bad(first, "records after a descriptor that announces no file comments");
  if (span % kCommentSize != 0) return Bad(first, "file comments that are not whole 32-byte records");
  for (std::uint64_t at = first; at < trailer; at += kCommentSize) {
    if (!read_record(at)) return MakeError(Error::kReadFailed, {}, at);
    comments->file_records.emplace_back(record, kCommentSize);
  }
  // What lies outside the records is not ours: it is kept, in order.
  const std::uint64_t records = has_archive ? d - kCommentSize : d;
  if (records > end_offset) comments->tail.push_back({end_offset, records});
  if (file_end < file.Size()) comments->tail.push_back({file_end, file.Size()});
  return {};
}

}  // namespace

Status ReadCommentTrailerStrict(RandomAccessFile& file, std::uint64_t end_offset, Comments* comments) {
  *comments = Comments{};
  const std::uint64_t size = file.Size();
  // Without a trailer every byte after the end entry is another program's.
  const std::vector<ByteSpan> all =
      size > end_offset ? std::vector<ByteSpan>{{end_offset, size}} : std::vector<ByteSpan>{};
  comments->tail = all;
  if (size < end_offset + kTrailerSize) return {};
  // The last bytes after the end entry, enough for a trailer and the padding
  // a transfer may have added after it.
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(size - end_offset, kMostPadding + kTrailerSize));
  std::vector<std::uint8_t> tail(n);
  if (!ReadExactly(file, size - n, tail.data(), n)) return MakeError(Error::kReadFailed, {}, size - n);
  auto signed_at = [&](std::size_t end) {
    return end >= kTrailerSize && std::memcmp(tail.data() + end - kTrailerSize, kSignature, 4) == 0;
  };
  if (signed_at(n)) return ParseTrailer(file, end_offset, size, comments);
  // A file filled out with 1Ah or NUL bytes after its trailer: the trailer
  // ends where the padding may begin.
  const std::uint8_t pad = tail[n - 1];
  if (pad != 0x1A && pad != 0x00) return {};
  for (std::size_t end = n - 1; end >= kTrailerSize && tail[end] == pad; --end) {
    if (!signed_at(end)) continue;
    Status s = ParseTrailer(file, end_offset, size - (n - end), comments);
    if (s.error != Error::kBadComment) return s;
    *comments = Comments{};
    comments->tail = all;
    return {};
  }
  return {};
}

Status ReadCommentTrailer(RandomAccessFile& file, std::uint64_t end_offset, Comments* comments) {
  // A trailer that does not hold together is not taken for ours: its bytes
  // are bytes after the end entry like any others, which every reader
  // ignores and every rewrite keeps, and the archive has no comments we can
  // read.
  Status s = ReadCommentTrailerStrict(file, end_offset, comments);
  if (s.error != Error::kBadComment) return s;
  *comments = Comments{};
  const std::uint64_t size = file.Size();
  if (size > end_offset) comments->tail.push_back({end_offset, size});
  return {};
}

}  // namespace arcfmt
