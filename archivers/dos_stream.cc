#include "archivers/dos_stream.h"

#include <algorithm>
#include <cstring>

#include "archivers/break_flag.h"

namespace archivers {

namespace {

/// The largest count one DOS read or write takes here (a multiple of 512).
constexpr std::size_t kChunk = 32768;

}  // namespace

machine::Word DosFile::Measure() {
  machine::DWord end = 0;
  if (machine::Word err = dos_.Seek(handle_, machine::kSeekEnd, 0, &end); err != machine::kOk) {
    error_ = err;
    return err;
  }
  size_ = end;
  position_ = end;
  return machine::kOk;
}

bool DosFile::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n, std::size_t* got) {
  *got = 0;
  if (offset >= size_) return true;
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
  if (position_ != offset) {
    // From the start DOS takes the offset as an unsigned double word, and
    // offset is below the size, which a DOS position held.
    machine::DWord at = 0;
    const auto from_start = static_cast<std::int32_t>(static_cast<machine::DWord>(offset));
    if (machine::Word err = dos_.Seek(handle_, machine::kSeekSet, from_start, &at); err != machine::kOk) {
      error_ = err;
      position_ = UINT64_MAX;
      return false;
    }
    position_ = at;
  }
  while (*got < n) {
    machine::Word want = static_cast<machine::Word>(std::min(n - *got, kChunk));
    machine::Word done = 0;
    if (machine::Word err = dos_.Read(handle_, buffer + *got, want, &done); err != machine::kOk) {
      error_ = err;
      position_ = UINT64_MAX;
      return false;
    }
    *got += done;
    position_ += done;
    if (done == 0) break;
  }
  return true;
}

std::size_t DosSource::Get(std::uint8_t* buffer, std::size_t n) {
  if (error_ != 0) return 0;
  machine::Word want = static_cast<machine::Word>(std::min(n, kChunk));
  machine::Word done = 0;
  if (machine::Word err = dos_.Read(handle_, buffer, want, &done); err != machine::kOk) {
    error_ = err;
    return 0;
  }
  return done;
}

bool DosSource::Rewind() {
  machine::DWord at = 0;
  if (machine::Word err = dos_.Seek(handle_, machine::kSeekSet, 0, &at); err != machine::kOk) {
    error_ = err;
    return false;
  }
  return true;
}

DosSink::DosSink(machine::Dos& dos, machine::Word handle) : dos_(dos), handle_(handle) {
  buffer_.reserve(kChunk);
}

bool DosSink::Put(const std::uint8_t* data, std::size_t n) {
  if (failure_ != Failure::kNone) return false;
  if (BreakRequested()) {
    failure_ = Failure::kBreak;
    return false;
  }
  taken_ += n;
  while (n > 0) {
    std::size_t room = kChunk - buffer_.size();
    if (buffer_.empty() && n >= kChunk) {
      if (!WriteBlock(data, kChunk)) return false;
      data += kChunk;
      n -= kChunk;
      continue;
    }
    std::size_t part = std::min(room, n);
    buffer_.insert(buffer_.end(), data, data + part);
    data += part;
    n -= part;
    if (buffer_.size() == kChunk && !Flush()) return false;
  }
  return true;
}

bool DosSink::Flush() {
  if (failure_ != Failure::kNone) return false;
  if (buffer_.empty()) return true;
  bool ok = WriteBlock(buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok;
}

bool DosSink::WriteBlock(const std::uint8_t* data, std::size_t n) {
  machine::Word done = 0;
  machine::Word err = dos_.Write(handle_, data, static_cast<machine::Word>(n), &done);
  if (err != machine::kOk) {
    failure_ = Failure::kWriteError;
    error_ = err;
    return false;
  }
  if (done != n) {
    failure_ = Failure::kDiskFull;
    return false;
  }
  return true;
}

}  // namespace archivers
