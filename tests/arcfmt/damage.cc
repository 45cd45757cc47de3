#include "tests/arcfmt/damage.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "arcfmt/archive/reader.h"
#include "arcfmt/common/crc16.h"
#include "arcfmt/common/stream.h"
#include "tests/arcfmt/damage_kinds.h"
#include "tests/arcfmt/raw_archive.h"
#include "tests/arcfmt/run.h"

namespace arcfmt_test {
namespace {

// One damaged copy: bits flipped at an offset, or the file cut to a length.
struct Variant {
  enum Kind { kHeaderFlip, kDataFlip, kTrailerFlip, kCut } kind;
  std::size_t offset;
  std::uint8_t mask;  ///< for the flips
  int entry;          ///< the entry concerned (-1 for the comment trailer)
  bool method_byte;   ///< the flip hits an entry's method byte
};

const char* KindName(Variant::Kind k) {
  switch (k) {
    case Variant::kHeaderFlip: return "header flip";
    case Variant::kDataFlip: return "data flip";
    case Variant::kTrailerFlip: return "trailer flip";
    case Variant::kCut: return "cut";
  }
  return "?";
}

std::vector<Variant> Variants(const std::vector<std::uint8_t>& bytes, const std::vector<RawEntry>& entries) {
  std::vector<Variant> out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const RawEntry& e = entries[i];
    const int entry = static_cast<int>(i);
    for (std::size_t o = 0; o < e.header_size; ++o) {
      // The lowest and highest bit of every byte; bit 4 too in the method
      // byte (4 becomes 20, an informational entry) and in the compressed
      // size. (Large original sizes make nomarch allocate them: slow.)
      const bool more = o == 1 || (o >= 15 && o < 19);
      for (std::uint8_t mask : {0x01, 0x10, 0x80}) {
        if (mask == 0x10 && !more) continue;
        out.push_back({Variant::kHeaderFlip, e.offset + o, mask, entry, o == 1});
      }
      out.push_back({Variant::kCut, e.offset + o, 0, entry, false});
    }
    if (e.data_size == 0) continue;
    std::set<std::size_t> at = {0, 1, e.data_size / 3, e.data_size / 2, e.data_size - 2, e.data_size - 1};
    for (std::size_t d : at) {
      if (d >= e.data_size) continue;
      out.push_back({Variant::kDataFlip, e.data_offset + d, static_cast<std::uint8_t>(1u << (d * 5 % 8)), entry,
                     false});
    }
    for (std::size_t d : {std::size_t{1}, e.data_size / 2, e.data_size - 1})
      if (d > 0 && d < e.data_size) out.push_back({Variant::kCut, e.data_offset + d, 0, entry, false});
    // Where the kinds judged by their content lie, more densely: every third
    // byte of a squeezed member's tree (leaf values, the end code's entry),
    // and three bits of each of the last six bytes of an old crunch (a code
    // naming a free slot).
    if (e.method == 4 && e.data_size >= 2) {
      const std::size_t nodes = bytes[e.data_offset] | bytes[e.data_offset + 1] << 8;
      const std::size_t tree = std::min(e.data_size, 2 + 4 * std::min<std::size_t>(nodes, 256));
      for (std::size_t d = 2; d < tree; d += 3)
        out.push_back({Variant::kDataFlip, e.data_offset + d, static_cast<std::uint8_t>(1u << ((d * 3 + 1) % 8)),
                       entry, false});
    }
    if (e.method >= 5 && e.method <= 7) {
      for (std::size_t d = e.data_size > 6 ? e.data_size - 6 : 0; d < e.data_size; ++d)
        for (std::uint8_t mask : {0x02, 0x08, 0x40})
          out.push_back({Variant::kDataFlip, e.data_offset + d, mask, entry, false});
    }
  }
  // After the end entry: the comment trailer, if any (every byte of its last
  // 8 and of the records, sampled).
  const std::size_t end = entries.back().offset + entries.back().header_size;
  for (std::size_t o = end; o < bytes.size(); ++o) {
    if (o + 40 < bytes.size() && (o - end) % 7 != 0) continue;
    out.push_back({Variant::kTrailerFlip, o, 0x01, -1, false});
    out.push_back({Variant::kTrailerFlip, o, 0x80, -1, false});
  }
  if (bytes.size() > end) out.push_back({Variant::kCut, bytes.size() - 1, 0, -1, false});
  return out;
}

std::vector<std::uint8_t> Apply(const std::vector<std::uint8_t>& bytes, const Variant& v) {
  if (v.kind == Variant::kCut) return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(v.offset)};
  std::vector<std::uint8_t> out = bytes;
  out[v.offset] ^= v.mask;
  return out;
}

arcfmt::Status TestInProcess(const std::vector<std::uint8_t>& bytes) {
  arcfmt::MemoryFile file(bytes.data(), bytes.size());
  return arcfmt::TestArchive(file);
}

// What our reader gives of the member whose entry is at offset (at most its
// stated length), with that member's header; false when no such member.
bool ExtractAt(const std::vector<std::uint8_t>& bytes, std::uint64_t offset, arcfmt::VectorSink* out,
               arcfmt::EntryHeader* header) {
  arcfmt::MemoryFile file(bytes.data(), bytes.size());
  arcfmt::ArchiveReader reader(file);
  arcfmt::Entry entry;
  while (reader.Next(&entry).ok() && !entry.end) {
    if (entry.offset != offset) continue;
    *header = entry.header;
    (void)reader.Extract(*out);
    return true;
  }
  return false;
}

// The rows where we are stricter than nomarch: a damaged archive it passes
// and we do not. Named by our error and what the damage is; "" when it is no
// such row.
// The offsets of the members of bytes (undamaged) that hold one byte value
// repeated (or nothing): there a decoded bad code or a run of another length
// often gives the same CRC.
std::set<std::uint64_t> UniformMembers(const std::vector<std::uint8_t>& bytes, const std::vector<RawEntry>& entries) {
  std::set<std::uint64_t> out;
  for (const RawEntry& e : entries) {
    if (e.method == 0) continue;
    arcfmt::VectorSink data;
    arcfmt::EntryHeader h;
    if (!ExtractAt(bytes, e.offset, &data, &h)) continue;
    bool uniform = true;
    for (std::uint8_t b : data.bytes) uniform = uniform && b == data.bytes[0];
    if (uniform) out.insert(e.offset);
  }
  return out;
}

std::string StrictRow(const DamageOptions& o, const arcfmt::Status& s, const std::vector<std::uint8_t>& damaged,
                      const std::vector<RawEntry>& entries, const std::set<std::uint64_t>& uniform,
                      const Variant& v) {
  using arcfmt::Error;
  if (s.error == Error::kBadData && v.kind == Variant::kDataFlip && v.entry >= 0 &&
      entries[v.entry].method == 8 && v.offset == entries[v.entry].data_offset)
    return "a crunch width byte other than 12 (nomarch ignores the byte, arc refuses it)";
  if ((s.error == Error::kBadData || s.error == Error::kBadLength) && uniform.count(s.offset))
    return "a bad code or run in a member of one repeated byte (the CRC cannot tell, nor nomarch's length)";
  if (o.arc && s.error == Error::kBadLength) return "a length that is not the header's (arc t does not check it)";
  if (o.arc && s.error == Error::kNotArchive) return "an empty file (arc t passes it)";
  if (s.error == Error::kBadData || s.error == Error::kBadLength) {
    // nomarch decodes no further than the stated length and checks the CRC
    // of what it got: damage past that length, or a stream that ends early
    // with the CRC of what came, passes it.
    arcfmt::VectorSink out;
    arcfmt::EntryHeader h;
    if (!ExtractAt(damaged, s.offset, &out, &h)) return "";
    if (arcfmt::Crc16(0, out.bytes.data(), out.bytes.size()) != h.crc) return "";
    if (out.bytes.size() == h.original_size) return "a stream that goes on wrong past its stated length";
    if (out.bytes.size() < h.original_size) return "a stream that ends before its stated length";
    return "";
  }
  switch (s.error) {
    case Error::kBadHeader: return "junk between entries or a bad marker";
    case Error::kSizePastEnd: return "a size past the end";
    case Error::kTruncatedHeader:
    case Error::kTruncatedData: return "a truncated member";
    case Error::kNoEndEntry: return "no end entry";
    case Error::kBadComment: return "a damaged comment trailer";
    default: return "";
  }
}

struct Verdicts {
  RunResult outside;  ///< nomarch -t, or arc t
  RunResult ours;     ///< arcfmt-tool test
};

Verdicts Judge(const DamageOptions& o, const std::string& path) {
  RunResult outside = o.arc ? ArcTest(path, o.timeout) : Run({o.nomarch, "-t", path}, o.timeout);
  return {outside, Run({o.tool, "test", path}, o.timeout)};
}

}  // namespace

// arc refuses long arguments: it runs in the folder, and passes when its
// last line says so.
RunResult ArcTest(const std::string& path, int timeout) {
  const std::size_t slash = path.rfind('/');
  return Run({"sh", "-c", "cd \"$1\" && arc t \"$2\" 2>&1 | tail -n 1 | grep -qx 'No errors detected'", "sh",
              path.substr(0, slash), path.substr(slash + 1)},
             timeout);
}

int DamageSweep(const DamageOptions& o, const std::vector<std::string>& archives) {
  int failures = 0;
  std::map<std::string, int> strict_counts;
  std::map<std::string, int> arc_passes;  ///< of each row judged by nomarch, how many arc t passes too
  std::map<std::string, std::string> strict_examples;
  std::size_t judged = 0, both_damaged = 0, both_pass = 0, info_rows = 0;
  std::mutex mu;
  for (const std::string& archive : archives) {
    std::vector<std::uint8_t> bytes;
    std::vector<RawEntry> entries;
    if (!ReadFile(archive, &bytes) || !WalkArchive(bytes, &entries)) {
      std::printf("FAIL: %s is no sound archive to damage\n", archive.c_str());
      ++failures;
      continue;
    }
    const std::vector<Variant> variants = Variants(bytes, entries);
    const std::set<std::uint64_t> uniform = UniformMembers(bytes, entries);
    std::atomic<std::size_t> next{0};
    auto worker = [&](int id) {
      const std::string path = o.work + "/d" + std::to_string(id) + ".ARC";
      for (std::size_t i; (i = next.fetch_add(static_cast<std::size_t>(std::max(1, o.step)))) < variants.size();) {
        const Variant& v = variants[i];
        const std::vector<std::uint8_t> damaged = Apply(bytes, v);
        if (!WriteFile(path, damaged)) {
          std::lock_guard<std::mutex> lock(mu);
          std::printf("FAIL: cannot write %s\n", path.c_str());
          ++failures;
          return;
        }
        Verdicts r = Judge(o, path);
        while (!r.ours.err.empty() && r.ours.err.back() == '\n') r.ours.err.pop_back();
        char where[512];
        std::snprintf(where, sizeof where, "%s: %s at offset %zu%s%s", archive.c_str(), KindName(v.kind), v.offset,
                      v.kind == Variant::kCut ? "" : " mask ", v.kind == Variant::kCut ? "" :
                      (std::to_string(v.mask)).c_str());
        const bool outside_passes = r.outside.exited(0);
        std::string problem;
        std::string strict;
        bool info = false;
        bool arc_pass = false;
        if (!(r.ours.exited(0) || r.ours.exited(1) || r.ours.exited(3))) {
          problem = "our test ended with " + r.ours.Describe() + ": " + r.ours.err;
        } else if (outside_passes == r.ours.exited(0)) {
          // agreement
        } else if (!outside_passes && r.ours.exited(3)) {
          // both refuse it: nomarch says the method is unsupported, or damage
        } else if (!outside_passes) {
          // We pass what the outside reader does not: only an informational
          // entry (20 to 29) whose records hold together, which nomarch calls
          // an unsupported method, and the named rows of each reader's own
          // limits.
          const int m = v.method_byte ? (damaged[v.offset]) : -1;
          const std::size_t in_header = v.entry >= 0 ? v.offset - entries[v.entry].offset : 0;
          if (m >= 20 && m <= 29) info = true;
          else if (!o.arc && m == 7) strict = "a member of method 7, which nomarch does not read";
          else if (o.arc && v.kind == Variant::kHeaderFlip && in_header >= 2 && in_header < 15)
            strict = "a changed name byte (arc t cannot make some names)";
          else problem = std::string(o.oracle()) + " (" + r.outside.Describe() + ") reports damage we pass: " + r.outside.err;
        } else {
          arcfmt::Status s = TestInProcess(damaged);
          strict = StrictRow(o, s, damaged, entries, uniform, v);
          if (strict.empty() || !r.ours.exited(1)) {
            problem = std::string(o.oracle()) + " passes it, we say (" + r.ours.Describe() + ") " + r.ours.err;
          } else if (!o.arc) {
            // Where nomarch passes what we call damaged, arc judges too. Bad
            // data both pass is content they decode alike, right by length
            // and CRC: we must pass it (a member of one repeated byte aside,
            // where length and CRC cannot tell a wrong decoding).
            arc_pass = ArcTest(path, o.timeout).exited(0);
            if (arc_pass && s.error == arcfmt::Error::kBadData && !uniform.count(s.offset))
              problem = "nomarch -t and arc t pass it, we say " + r.ours.err;
          }
        }
        std::lock_guard<std::mutex> lock(mu);
        ++judged;
        if (!problem.empty()) {
          std::printf("FAIL: %s: %s\n", where, problem.c_str());
          ++failures;
        } else if (info) {
          ++info_rows;
        } else if (!strict.empty()) {
          if (strict_counts[strict]++ == 0) strict_examples[strict] = std::string(where) + ": " + r.ours.err;
          if (arc_pass) ++arc_passes[strict];
        } else if (outside_passes) {
          ++both_pass;
        } else {
          ++both_damaged;
        }
        if (r.outside.timed_out || r.outside.signal != 0)
          std::printf("note: %s: %s %s\n", where, o.oracle(), r.outside.Describe().c_str());
      }
    };
    std::vector<std::thread> threads;
    for (int j = 0; j < std::max(1, o.jobs); ++j) threads.emplace_back(worker, j);
    for (auto& t : threads) t.join();
  }
  std::printf("damage sweep judged by %s: %zu damaged archives: %zu reported by both, %zu passed by both, %zu"
              " informational entries whose records hold together (the outside reader calls them unsupported)\n",
              o.oracle(), judged, both_damaged, both_pass, info_rows);
  for (const auto& [row, count] : strict_counts) {
    std::string arc_too = o.arc ? "" : ", arc t passes " + std::to_string(arc_passes[row]);
    std::printf("  a named row where we differ from %s, \"%s\": %d%s (e.g. %s)\n", o.oracle(), row.c_str(), count,
                arc_too.c_str(), strict_examples[row].c_str());
  }
  return failures;
}

int StrictRows(const DamageOptions& o, const std::string& archive) {
  using arcfmt::Error;
  std::vector<std::uint8_t> bytes;
  std::vector<RawEntry> entries;
  if (!ReadFile(archive, &bytes) || !WalkArchive(bytes, &entries) || entries.size() < 3) {
    std::printf("FAIL: %s is no sound archive of two members\n", archive.c_str());
    return 1;
  }
  const RawEntry& second = entries[1];
  const RawEntry& last = entries[entries.size() - 2];
  const RawEntry& end = entries.back();
  struct Row {
    std::string name;
    std::vector<std::uint8_t> bytes;
    Error expected;
    std::uint64_t offset;  ///< where the error must be reported
  };
  std::vector<Row> rows;
  auto with = [&](auto change) {
    std::vector<std::uint8_t> b = bytes;
    change(b);
    return b;
  };
  rows.push_back({"junk between entries",
                  with([&](auto& b) { b.insert(b.begin() + static_cast<std::ptrdiff_t>(second.offset), {'J', 'U', 'N', 'K'}); }),
                  Error::kBadHeader, second.offset});
  rows.push_back({"a bad marker", with([&](auto& b) { b[second.offset] = 0x1B; }), Error::kBadHeader, second.offset});
  rows.push_back({"a size past the end", with([&](auto& b) {
                    std::uint32_t size = static_cast<std::uint32_t>(bytes.size());
                    for (int i = 0; i < 4; ++i) b[last.offset + 15 + i] = static_cast<std::uint8_t>(size >> (8 * i));
                  }),
                  Error::kSizePastEnd, last.offset});
  rows.push_back({"a truncated member", with([&](auto& b) { b.resize(last.data_offset + last.data_size / 2); }),
                  Error::kSizePastEnd, last.offset});
  rows.push_back({"a truncated header", with([&](auto& b) { b.resize(last.offset + 10); }), Error::kTruncatedHeader,
                  last.offset});
  rows.push_back({"no end entry", with([&](auto& b) { b.resize(end.offset); }), Error::kNoEndEntry, end.offset});
  rows.push_back({"bytes after the end entry (no comment trailer)",
                  with([&](auto& b) { b.insert(b.end(), {'M', 'O', 'R', 'E', '\n'}); }), Error::kOk, 0});
  int failures = 0;
  const std::string path = o.work + "/strict.ARC";
  for (const Row& row : rows) {
    WriteFile(path, row.bytes);
    Verdicts r = Judge(o, path);
    arcfmt::Status s = TestInProcess(row.bytes);
    const int want_exit = row.expected == Error::kOk ? 0 : 1;
    std::string err = r.ours.err;
    while (!err.empty() && err.back() == '\n') err.pop_back();
    bool ok = r.ours.exited(want_exit) && s.error == row.expected &&
              (row.expected == Error::kOk || s.offset == row.offset);
    std::printf("%s: %s: we say (%s) \"%s\", nomarch -t: %s\n", ok ? "ok" : "FAIL", row.name.c_str(),
                r.ours.Describe().c_str(), err.c_str(),
                r.outside.exited(0) ? "passes it (lenient)" : ("reports it (" + r.outside.Describe() + ")").c_str());
    if (!ok) {
      std::printf("  expected error %d at offset %llu, the library gave %d at offset %llu\n",
                  static_cast<int>(row.expected), static_cast<unsigned long long>(row.offset),
                  static_cast<int>(s.error), static_cast<unsigned long long>(s.offset));
      ++failures;
    }
  }
  return failures;
}

int KindsTable(const DamageOptions& o) {
  auto verdict = [](bool passes) { return passes ? "passes" : "fails"; };
  int failures = 0;
  const std::string path = o.work + "/KIND.ARC";
  std::printf("%-34s %-58s %-10s %-10s %s\n", "kind", "damage", "nomarch -t", "arc t", "ours");
  for (const DamageKind& k : DamageKinds()) {
    if (!WriteFile(path, k.archive)) {
      std::printf("FAIL: cannot write %s\n", path.c_str());
      return failures + 1;
    }
    const Verdicts r = {Run({o.nomarch, "-t", path}, o.timeout), Run({o.tool, "test", path}, o.timeout)};
    const bool arc = ArcTest(path, o.timeout).exited(0);
    const bool nomarch = r.outside.exited(0);
    const bool ours = r.ours.exited(0);
    const bool ours_ok = k.ours == arcfmt::Error::kOk ? ours : r.ours.exited(1);
    const bool ok = nomarch == k.nomarch_passes && arc == k.arc_passes && ours_ok;
    std::string err = r.ours.err;
    while (!err.empty() && err.back() == '\n') err.pop_back();
    std::printf("%-34s %-58s %-10s %-10s %s%s\n", k.kind.c_str(), k.damage.c_str(), verdict(nomarch), verdict(arc),
                ours ? "passes" : ("fails: " + err.substr(err.find(": ") + 2)).c_str(), ok ? "" : "  FAIL");
    if (!ok) {
      std::printf("  recorded: nomarch -t %s, arc t %s, ours %s\n", verdict(k.nomarch_passes), verdict(k.arc_passes),
                  verdict(k.ours == arcfmt::Error::kOk));
      ++failures;
    }
  }
  return failures;
}

}  // namespace arcfmt_test
