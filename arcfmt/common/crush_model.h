// The string table of crushed members (method 10), which the decoder and the
// fixture writer keep alike: codes of 1 to 13 bits, either after a flag bit
// that tells literals (8 bits) from strings, or one width for both with the
// literals' bits inverted, chosen by how many of the last 500 codes named
// strings; once all 8192 codes are in use, a new string takes the place of
// one little used of late.
#ifndef ARCSWEEP_ARCFMT_COMMON_CRUSH_MODEL_H_
#define ARCSWEEP_ARCFMT_COMMON_CRUSH_MODEL_H_

#include <cstdint>

namespace arcfmt {

inline constexpr int kCrushCodes = 8192;
inline constexpr int kCrushEnd = 256;    ///< the end code
inline constexpr int kCrushFirst = 257;  ///< the first string code

/// Not zeroed on construction (it lives in scratch memory): Reset() first.
class CrushModel {
 public:
  /// A node the last Take wrote: added, or replaced (then with its old links).
  struct Change {
    int node = -1;  ///< -1: none (the first code)
    bool replaced = false;
    int old_parent = -1;
    std::uint8_t old_byte = 0;
  };

  void Reset();
  /// True while codes carry the flag bit (literal or string).
  bool flagged() const { return flagged_; }
  /// The width of a string code (flagged), or of every code.
  int width() const { return width_; }
  /// The bits of code as it is written now (the first bit in bit 0), and how
  /// many there are: a flag bit and a byte or a string code, or one width.
  int Form(int code, std::uint32_t* bits) const;
  /// True when code (not the end code) may come next: a literal first, then
  /// any code in use, or (while codes are free) the one about to be defined.
  bool Valid(int code) const;
  /// Takes the code that came (Valid) and updates the table and the widths
  /// as the decoder does before it writes the code's string. False when the
  /// table's links loop (a damaged stream).
  bool Take(int code, Change* change = nullptr);
  /// The string of code, last byte first, into out (room for kCrushCodes);
  /// its length, or 0 when its links loop.
  int StringBackwards(int code, std::uint8_t* out) const;
  int parent(int node) const { return parent_[node]; }
  std::uint8_t byte(int node) const { return byte_[node]; }

 private:
  static constexpr int kWindow = 500;      ///< the codes whose kind is counted
  static constexpr int kManyStrings = 375; ///< this many strings among them drop the flag bit
  /// The first byte of code's string, or -1 when its links loop.
  int First(int code) const;
  void SetBump();

  std::int16_t parent_[kCrushCodes];
  std::uint8_t byte_[kCrushCodes];
  std::uint8_t usage_[kCrushCodes];  ///< wraps below 0 as a byte, as the format's own table does
  bool recent_[kWindow];
  int recent_pos_;
  int recent_strings_;
  int count_;  ///< codes in use, the end code included
  int prev_;
  int width_;
  int bump_;  ///< the width grows when count_ - kCrushFirst reaches this
  int scan_;  ///< where the search for a code to replace last stopped
  bool flagged_;
};

}  // namespace arcfmt

#endif  // ARCSWEEP_ARCFMT_COMMON_CRUSH_MODEL_H_
