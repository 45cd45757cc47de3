#include "archivers/replacing_sink.h"

#include <algorithm>
#include <cstring>

#include "archivers/break_flag.h"

namespace archivers {

namespace {

/// The most of the old archive read at once (a multiple of 512).
constexpr std::size_t kWindow = 32768;

/// error, or the general I/O failure when a read came back short without one.
machine::Word OrIoFailure(machine::Word error) {
  return error != 0 ? error : static_cast<machine::Word>(machine::kIoFailure);
}

}  // namespace

ReplacingSink::ReplacingSink(machine::Dos& dos, DosFile* old, Begin begin)
    : dos_(dos), old_(old), begin_(std::move(begin)) {}

DosSink::Failure ReplacingSink::failure() const {
  if (sink_) return sink_->failure();
  return broken_ ? DosSink::Failure::kBreak : DosSink::Failure::kNone;
}

bool ReplacingSink::Put(const std::uint8_t* data, std::size_t n) {
  if (broken_ || begin_error_ != 0 || read_error_ != 0) return false;
  if (sink_) return sink_->Put(data, n);
  if (BreakRequested()) {
    broken_ = true;
    return false;
  }
  if (SameAsOld(data, n)) {
    taken_ += n;
    return true;
  }
  if (read_error_ != 0) return false;
  return Diverge() && sink_->Put(data, n);
}

bool ReplacingSink::Finish() {
  if (broken_ || begin_error_ != 0 || read_error_ != 0) return false;
  if (!sink_) {
    if (old_ != nullptr && taken_ == old_->Size()) return true;
    if (!Diverge()) return false;
  }
  return sink_->Flush();
}

bool ReplacingSink::SameAsOld(const std::uint8_t* data, std::size_t n) {
  if (old_ == nullptr || n > old_->Size() - taken_) return false;
  std::uint64_t at = taken_;
  while (n > 0) {
    if (at < window_at_ || at >= window_at_ + window_.size()) {
      window_.resize(kWindow);
      std::size_t got = 0;
      const bool read = old_->ReadAt(at, window_.data(), kWindow, &got);
      if (!read) read_error_ = OrIoFailure(old_->error());
      // A file cut short meanwhile differs; whoever cut it is found before the commit.
      if (!read || got == 0) {
        window_.clear();
        return false;
      }
      window_.resize(got);
      window_at_ = at;
    }
    const std::size_t offset = static_cast<std::size_t>(at - window_at_);
    const std::size_t part = std::min(n, window_.size() - offset);
    if (std::memcmp(window_.data() + offset, data, part) != 0) return false;
    data += part;
    n -= part;
    at += part;
  }
  return true;
}

bool ReplacingSink::Diverge() {
  if (machine::Word err = begin_(&handle_); err != machine::kOk) {
    begin_error_ = err;
    return false;
  }
  sink_.emplace(dos_, handle_);
  window_.resize(kWindow);
  for (std::uint64_t at = 0; at < taken_;) {
    std::size_t got = 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, taken_ - at));
    if (!old_->ReadAt(at, window_.data(), want, &got) || got != want) {
      // Bytes read a moment ago are gone: the file was cut short meanwhile.
      read_error_ = OrIoFailure(old_->error());
      return false;
    }
    if (!sink_->Put(window_.data(), got)) return false;
    at += got;
  }
  window_.clear();
  window_.shrink_to_fit();
  return true;
}

}  // namespace archivers
