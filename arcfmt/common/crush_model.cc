#include "arcfmt/common/crush_model.h"

#include <climits>
#include <cstring>

namespace arcfmt {

namespace {
constexpr std::uint8_t kUsed = 4;   ///< a code just used, and every prefix of its string
constexpr std::uint8_t kFresh = 2;  ///< a code just defined
}  // namespace

void CrushModel::Reset() {
  for (int c = 0; c < 256; ++c) {
    parent_[c] = -1;
    byte_[c] = static_cast<std::uint8_t>(c);
  }
  parent_[kCrushEnd] = -1;
  byte_[kCrushEnd] = 0;
  std::memset(usage_, 0, sizeof usage_);
  std::memset(recent_, 0, sizeof recent_);
  recent_pos_ = 0;
  recent_strings_ = 0;
  count_ = kCrushFirst;
  prev_ = -1;
  width_ = 1;
  bump_ = 2;
  scan_ = kCrushFirst;
  flagged_ = true;
}

bool CrushModel::Valid(int code) const {
  if (code < 0 || code == kCrushEnd) return false;
  if (prev_ < 0) return code < 256;
  if (count_ < kCrushCodes) return code <= count_;
  return code < kCrushCodes;
}

int CrushModel::Form(int code, std::uint32_t* bits) const {
  const auto c = static_cast<std::uint32_t>(code);
  if (!flagged_) {
    *bits = c < 256 ? c ^ 0xFFu : c;
    return width_;
  }
  if (c < 256) {
    *bits = c << 1;
    return 9;
  }
  *bits = 1u | (c - 256) << 1;
  return 1 + width_;
}

int CrushModel::First(int code) const {
  for (int steps = 0; steps < kCrushCodes; ++steps) {
    if (parent_[code] < 0) return byte_[code];
    code = parent_[code];
  }
  return -1;
}

int CrushModel::StringBackwards(int code, std::uint8_t* out) const {
  int n = 0;
  while (code >= 0) {
    if (n == kCrushCodes) return 0;
    out[n++] = byte_[code];
    code = parent_[code];
  }
  return n;
}

void CrushModel::SetBump() { bump_ = (1 << width_) - (flagged_ ? 0 : 256); }

bool CrushModel::Take(int code, Change* change) {
  Change none;
  if (change == nullptr) change = &none;
  *change = Change{};
  // The code's string and all its prefixes count as just used. The code
  // about to be defined has no links yet: it is marked fresh below.
  if (code < count_) {
    int c = code;
    for (int steps = 0; c >= 0; ++steps) {
      if (steps == kCrushCodes) return false;
      usage_[c] = kUsed;
      c = parent_[c];
    }
  }

  if (recent_[recent_pos_]) --recent_strings_;
  recent_[recent_pos_] = code > kCrushEnd;
  if (code > kCrushEnd) ++recent_strings_;
  recent_pos_ = (recent_pos_ + 1) % kWindow;
  const bool flagged = recent_strings_ < kManyStrings;
  if (flagged != flagged_) {
    flagged_ = flagged;
    SetBump();
  }

  if (prev_ < 0) {
    prev_ = code;
  } else if (count_ < kCrushCodes) {
    // The new string: the previous one and the first byte of this one (of
    // the previous one, when this is the code being defined).
    int first = First(code < count_ ? code : prev_);
    if (first < 0) return false;
    const int node = count_++;
    parent_[node] = static_cast<std::int16_t>(prev_);
    byte_[node] = static_cast<std::uint8_t>(first);
    usage_[node] = kFresh;
    change->node = node;
    prev_ = code;
  } else {
    // The table is full: the search goes on round the string codes from
    // where it last stopped, wearing every count down by one, until a count
    // reaches 0 or it is back where it began; the first of the least used
    // codes it passed is replaced.
    int least = -1;
    int least_usage = INT_MAX;
    int index = scan_;
    do {
      if (++index == kCrushCodes) index = kCrushFirst;
      if (usage_[index] < least_usage) {
        least = index;
        least_usage = usage_[index];
      }
      --usage_[index];
    } while (usage_[index] != 0 && index != scan_);
    scan_ = index;
    change->node = least;
    change->replaced = true;
    change->old_parent = parent_[least];
    change->old_byte = byte_[least];
    // The link is set before the first byte is looked up: when the code's
    // string runs through the replaced node, its first byte is the previous
    // string's.
    parent_[least] = static_cast<std::int16_t>(prev_);
    int first = First(code);
    if (first < 0) return false;
    byte_[least] = static_cast<std::uint8_t>(first);
    usage_[least] = kFresh;
    prev_ = code;
  }

  if (count_ - kCrushFirst >= bump_) {
    ++width_;
    SetBump();
  }
  return true;
}

}  // namespace arcfmt
