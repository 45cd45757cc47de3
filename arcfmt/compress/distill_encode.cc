#include "arcfmt/compress/distill_encode.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "arcfmt/common/distill_codes.h"
#include "arcfmt/compress/lsb_bit_output.h"

namespace arcfmt {
namespace {

constexpr int kLeaves = 257 + kDistillMaxMatch - kDistillMinMatch + 1;
constexpr int kHashSize = 1 << 12;
constexpr int kMaxTries = 128;

struct Token {
  int leaf;        ///< a byte, or the leaf of a match's length
  int offset = 0;  ///< of a match
};

// Greedy matches: the longest within the distance the position allows
// (never before the first byte), found through chains of 3-byte hashes.
std::vector<Token> Parse(const std::uint8_t* data, std::size_t size) {
  std::vector<Token> tokens;
  std::vector<int> head(kHashSize, -1), prev(size, -1);
  auto hash = [data](std::size_t p) {
    return ((data[p] << 8) ^ (data[p + 1] << 4) ^ data[p + 2]) & (kHashSize - 1);
  };
  auto insert = [&](std::size_t p) {
    if (p + 3 > size) return;
    int h = hash(p);
    prev[p] = head[h];
    head[h] = static_cast<int>(p);
  };
  std::size_t pos = 0;
  while (pos < size) {
    std::size_t best_len = 0, best_off = 0;
    if (pos + kDistillMinMatch <= size) {
      const std::size_t reach = std::min<std::size_t>(pos, std::size_t{kDistillOffsetSymbols} << DistillExtraBits(pos));
      const std::size_t most = std::min<std::size_t>(kDistillMaxMatch, size - pos);
      int tries = 0;
      for (int cand = head[hash(pos)]; cand >= 0 && pos - cand <= reach && tries < kMaxTries;
           cand = prev[cand], ++tries) {
        std::size_t len = 0;
        while (len < most && data[cand + len] == data[pos + len]) ++len;
        if (len > best_len) {
          best_len = len;
          best_off = pos - cand;
          if (len == most) break;
        }
      }
    }
    if (best_len >= kDistillMinMatch) {
      tokens.push_back({static_cast<int>(257 + best_len - kDistillMinMatch), static_cast<int>(best_off)});
      for (std::size_t i = 0; i < best_len; ++i) insert(pos + i);
      pos += best_len;
    } else {
      tokens.push_back({data[pos]});
      insert(pos);
      ++pos;
    }
  }
  tokens.push_back({kDistillEnd});
  return tokens;
}

// The tree as the stream stores it: pairs of entries, the root's last; an
// entry below the entry count names a pair, one above it a leaf.
struct Tree {
  std::vector<std::uint32_t> entries;
  std::vector<std::vector<bool>> codes;  ///< by leaf
};

Tree BuildTree(const std::vector<Token>& tokens) {
  std::vector<std::uint64_t> counts(kLeaves, 0);
  for (const Token& t : tokens) ++counts[t.leaf];
  // A tree needs two leaves, and unar fails one of only two (a member of a
  // single byte value): unused literals fill it up to three.
  auto leaves_used = [&counts] { return std::count_if(counts.begin(), counts.end(), [](std::uint64_t c) { return c != 0; }); };
  for (int filler = 0; leaves_used() < 3; ++filler)
    if (counts[filler] == 0) counts[filler] = 1;
  struct Node {
    int leaf;  ///< -1: inner
    int zero, one;
  };
  std::vector<Node> nodes;
  using Item = std::pair<std::uint64_t, int>;  // weight, node; ties by node number
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
  for (int leaf = 0; leaf < kLeaves; ++leaf) {
    if (counts[leaf] == 0) continue;
    nodes.push_back({leaf, -1, -1});
    queue.push({counts[leaf], static_cast<int>(nodes.size()) - 1});
  }
  while (queue.size() > 1) {
    Item a = queue.top();
    queue.pop();
    Item b = queue.top();
    queue.pop();
    nodes.push_back({-1, a.second, b.second});
    queue.push({a.first + b.first, static_cast<int>(nodes.size()) - 1});
  }
  const int leaves = (static_cast<int>(nodes.size()) + 1) / 2;
  Tree tree;
  tree.entries.assign(2 * (leaves - 1), 0);
  tree.codes.assign(kLeaves, {});
  const auto count = static_cast<std::uint32_t>(tree.entries.size());
  std::uint32_t next_pair = 0;
  std::vector<bool> path;
  // Children are placed before their parent, so the root takes the last pair.
  std::function<std::uint32_t(int)> place = [&](int n) -> std::uint32_t {
    if (nodes[n].leaf >= 0) {
      tree.codes[nodes[n].leaf] = path;
      return count + static_cast<std::uint32_t>(nodes[n].leaf);
    }
    path.push_back(false);
    std::uint32_t zero = place(nodes[n].zero);
    path.back() = true;
    std::uint32_t one = place(nodes[n].one);
    path.pop_back();
    std::uint32_t at = next_pair;
    next_pair += 2;
    tree.entries[at] = zero;
    tree.entries[at + 1] = one;
    return at;
  };
  place(static_cast<int>(nodes.size()) - 1);
  return tree;
}

}  // namespace

bool DistillEncode(const std::uint8_t* data, std::size_t size, ByteSink& out) {
  const std::vector<Token> tokens = Parse(data, size);
  const Tree tree = BuildTree(tokens);
  const auto count = static_cast<std::uint32_t>(tree.entries.size());
  const std::uint32_t largest = *std::max_element(tree.entries.begin(), tree.entries.end());
  const int width = std::max(1, static_cast<int>(std::bit_width(largest)));
  LsbBitOutput bits(out);
  bits.Write(16, count);
  bits.Write(8, static_cast<std::uint32_t>(width));
  for (std::uint32_t e : tree.entries) bits.Write(width, e);
  std::uint64_t pos = 0;
  for (const Token& t : tokens) {
    for (bool b : tree.codes[t.leaf]) bits.Write(1, b ? 1 : 0);
    if (t.leaf < 256) {
      ++pos;
    } else if (t.leaf > kDistillEnd) {
      const int extra = DistillExtraBits(pos);
      const auto v = static_cast<std::uint32_t>(t.offset - 1);
      const DistillOffsetCode& code = kDistillOffsetCodes[v >> extra];
      bits.Write(code.length, code.bits);
      bits.Write(extra, v & ((1u << extra) - 1));
      pos += static_cast<std::uint64_t>(t.leaf - 257 + kDistillMinMatch);
    }
  }
  return bits.Finish();
}

}  // namespace arcfmt
