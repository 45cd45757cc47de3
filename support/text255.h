// Text255: a length-prefixed text of at most 255 characters.
#ifndef ARCSWEEP_SUPPORT_TEXT255_H_
#define ARCSWEEP_SUPPORT_TEXT255_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace support {

/// Every string of the system. Every copy or concatenation into one is cut
/// at 255 characters. Positions (Pos, Copy) count from 1.
class Text255 {
 public:
  static constexpr std::size_t kMax = 255;

  constexpr Text255() = default;
  Text255(std::string_view s) { Assign(s); }  // NOLINT: implicit, like a literal
  Text255(const char* s) : Text255(std::string_view(s)) {}
  Text255(const std::string& s) : Text255(std::string_view(s)) {}

  void Assign(std::string_view s) {
    len_ = static_cast<std::uint8_t>(std::min(s.size(), kMax));
    std::copy_n(s.data(), len_, data_);
  }

  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  std::string_view view() const { return std::string_view(data_, len_); }
  std::string str() const { return std::string(view()); }
  const char* data() const { return data_; }

  /// Character at 1-based position i; precondition: 1 <= i <= size().
  char At(std::size_t i) const { return data_[i - 1]; }
  void SetAt(std::size_t i, char c) { data_[i - 1] = c; }
  char Last() const { return len_ ? data_[len_ - 1] : '\0'; }

  /// Appends, cut at 255 characters.
  Text255& operator+=(std::string_view s) {
    std::size_t n = std::min(s.size(), kMax - len_);
    std::copy_n(s.data(), n, data_ + len_);
    len_ = static_cast<std::uint8_t>(len_ + n);
    return *this;
  }
  Text255& operator+=(const Text255& t) { return *this += t.view(); }
  Text255& operator+=(char c) { return *this += std::string_view(&c, 1); }
  Text255& operator+=(const char* s) { return *this += std::string_view(s); }
  Text255& operator+=(const std::string& s) { return *this += std::string_view(s); }

  friend Text255 operator+(Text255 a, std::string_view b) { return a += b; }
  friend Text255 operator+(Text255 a, const Text255& b) { return a += b.view(); }
  friend Text255 operator+(Text255 a, const char* b) { return a += std::string_view(b); }
  friend Text255 operator+(Text255 a, const std::string& b) { return a += std::string_view(b); }
  friend Text255 operator+(Text255 a, char c) { return a += c; }

  /// Characters from..from+count-1 (1-based), cut to what exists.
  Text255 Copy(std::size_t from, std::size_t count) const {
    if (from < 1 || from > len_) return Text255();
    return Text255(view().substr(from - 1, count));
  }
  /// Text cut to its first n characters.
  Text255 Left(std::size_t n) const { return Text255(view().substr(0, std::min<std::size_t>(n, len_))); }
  /// 1-based position of the first c, 0 when absent.
  std::size_t Pos(char c) const {
    auto p = view().find(c);
    return p == std::string_view::npos ? 0 : p + 1;
  }
  /// 1-based position of the last c, 0 when absent.
  std::size_t LastPos(char c) const {
    auto p = view().rfind(c);
    return p == std::string_view::npos ? 0 : p + 1;
  }

  friend bool operator==(const Text255& a, const Text255& b) { return a.view() == b.view(); }
  friend bool operator==(const Text255& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const Text255& a, const char* b) { return a.view() == std::string_view(b); }
  friend bool operator==(const Text255& a, const std::string& b) { return a.view() == std::string_view(b); }

 private:
  std::uint8_t len_ = 0;
  char data_[kMax] = {};
};

}  // namespace support

#endif  // ARCSWEEP_SUPPORT_TEXT255_H_
