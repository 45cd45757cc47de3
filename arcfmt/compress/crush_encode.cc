#include "arcfmt/compress/crush_encode.h"

#include <unordered_map>
#include <vector>

#include "arcfmt/common/crush_model.h"
#include "arcfmt/compress/lsb_bit_output.h"

namespace arcfmt {

namespace {
std::uint32_t Key(int parent, std::uint8_t byte) { return static_cast<std::uint32_t>(parent) << 8 | byte; }
}  // namespace

struct CrushEncoder::State {
  explicit State(ByteSink& out) : bits(out) { model.Reset(); }

  // Writes code in the form the table asks for now, then takes it as the
  // decoder will, and checks that its string is still the one matched.
  bool Emit(int code) {
    std::uint32_t form = 0;
    const int width = model.Form(code, &form);
    bits.Write(width, form);
    if (code == kCrushEnd) return true;
    CrushModel::Change change;
    if (!model.Valid(code) || !model.Take(code, &change)) return Unfollowable();
    if (change.node >= 0) {
      if (change.replaced) {
        auto it = children.find(Key(change.old_parent, change.old_byte));
        if (it != children.end() && it->second == change.node) children.erase(it);
      }
      children[Key(model.parent(change.node), model.byte(change.node))] = change.node;
    }
    int n = model.StringBackwards(code, text);
    if (n != static_cast<int>(match.size())) return Unfollowable();
    for (int i = 0; i < n; ++i)
      if (text[n - 1 - i] != match[i]) return Unfollowable();
    return true;
  }
  bool Unfollowable() {
    unfollowable = true;
    return false;
  }

  CrushModel model;
  LsbBitOutput bits;
  std::unordered_map<std::uint32_t, int> children;  ///< (parent, byte) to code
  int current = -1;                ///< the code of the string matched so far
  std::vector<std::uint8_t> match;  ///< its bytes
  std::uint8_t text[kCrushCodes];
  bool unfollowable = false;
};

CrushEncoder::CrushEncoder(ByteSink& out) : state_(std::make_unique<State>(out)) {}
CrushEncoder::~CrushEncoder() = default;

bool CrushEncoder::Put(const std::uint8_t* data, std::size_t n) {
  State& s = *state_;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = data[i];
    if (s.current >= 0 && s.match.size() + 1 < kCrushCodes) {
      auto it = s.children.find(Key(s.current, c));
      if (it != s.children.end()) {
        s.current = it->second;
        s.match.push_back(c);
        continue;
      }
    }
    if (s.current >= 0 && !s.Emit(s.current)) return false;
    s.current = c;
    s.match.assign(1, c);
  }
  return true;
}

bool CrushEncoder::Finish() {
  State& s = *state_;
  if (s.current >= 0 && !s.Emit(s.current)) return false;
  s.current = -1;
  s.Emit(kCrushEnd);
  return s.bits.Finish();
}

bool CrushEncoder::unfollowable() const { return state_->unfollowable; }

}  // namespace arcfmt
