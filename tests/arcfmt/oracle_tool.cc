// arcfmt-oracle: the helpers of the oracle tests.
//
//   arcfmt-oracle corpus DIR [--small]     writes the corpus files into DIR
//                                          (--small: without the 20 MB member)
//   arcfmt-oracle text FILE BYTES          the corpus's text, BYTES long, into FILE
//   arcfmt-oracle compare [--crunched] OURS.ARC ARC.ARC
//                                          our archive against arc's of the
//                                          same files, member by member
//                                          (--crunched: only the members arc
//                                          crunched, ours crunched too)
//   arcfmt-oracle damage TOOL WORK [-j N] [--arc] [--step K] ARCHIVE...
//                                          the damage sweep (--arc: judged by
//                                          arc t; --step: every K-th copy)
//   arcfmt-oracle strict TOOL WORK ARCHIVE              the strictness rows
//   arcfmt-oracle pak METHOD ARCHIVE [--lead LEAD] FILE...
//                                          FILEs as members of method 10 or 11
//                                          (named by their upper-case base names),
//                                          after LEAD stored (unar recognises an
//                                          archive by its first member)
//   arcfmt-oracle kinds TOOL WORK          the kinds of damage judged by the
//                                          content, against both readers
//
// Exit status 0 when every check holds, 1 when one fails, 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "arcfmt/common/format.h"
#include "tests/arcfmt/corpus.h"
#include "tests/arcfmt/damage.h"
#include "tests/arcfmt/pak_archive.h"
#include "tests/arcfmt/raw_archive.h"

namespace {

using namespace arcfmt_test;

int Corpus(const std::string& dir, bool small) {
  for (const CorpusFile& f : CorpusFiles()) {
    if (small && f.large) continue;
    if (!WriteFile(dir + "/" + f.name, CorpusContents(f))) {
      std::fprintf(stderr, "arcfmt-oracle: cannot write %s/%s\n", dir.c_str(), f.name.c_str());
      return 1;
    }
  }
  return 0;
}

const char* MethodName(int m) {
  static const char* names[] = {"end", "stored (old)", "stored", "packed", "squeezed",
                                "crunched (5)", "crunched (6)", "crunched (7)", "crunched", "squashed"};
  return m >= 0 && m <= 9 ? names[m] : "?";
}

// Our archive is never larger than arc's of the same files: member by
// member, ours may exceed arc's only by the end code of a member we squeezed
// (arc writes its squeezed members without one). With crunched_only, the
// members arc crunched against ours of the same method.
int Compare(const std::string& ours_path, const std::string& arc_path, bool crunched_only) {
  std::vector<std::uint8_t> ours_bytes, arc_bytes;
  std::vector<RawEntry> ours, arc;
  if (!ReadFile(ours_path, &ours_bytes) || !WalkArchive(ours_bytes, &ours)) {
    std::printf("FAIL: %s cannot be walked\n", ours_path.c_str());
    return 1;
  }
  if (!ReadFile(arc_path, &arc_bytes) || !WalkArchive(arc_bytes, &arc)) {
    std::printf("FAIL: %s cannot be walked\n", arc_path.c_str());
    return 1;
  }
  std::map<std::string, const RawEntry*> by_name;
  for (const RawEntry& e : ours) by_name[e.name] = &e;
  int failures = 0;
  std::uint64_t ours_total = 0, arc_total = 0;
  std::printf("%-13s %-13s %10s %-13s %10s %s\n", "member", "arc", "bytes", "ours", "bytes", "allowed");
  for (const RawEntry& a : arc) {
    if (a.method == 0 || (crunched_only && a.method != 8)) continue;
    auto it = by_name.find(a.name);
    if (it == by_name.end()) {
      std::printf("FAIL: %s is in arc's archive, not in ours\n", a.name.c_str());
      ++failures;
      continue;
    }
    const RawEntry& o = *it->second;
    if (crunched_only && o.method != 8) {
      std::printf("FAIL: our %s is not crunched\n", o.name.c_str());
      ++failures;
      continue;
    }
    std::size_t allowed = 0;
    if (o.method == 4) {
      int bits = SqueezeEndCodeBits(ours_bytes.data() + o.data_offset, o.data_size);
      if (bits < 0) {
        std::printf("FAIL: our squeezed %s has no end code\n", o.name.c_str());
        ++failures;
      } else {
        allowed = static_cast<std::size_t>(bits + 7) / 8;
      }
    }
    const bool ok = o.data_size <= a.data_size + allowed;
    std::printf("%-13s %-13s %10zu %-13s %10zu %zu%s\n", a.name.c_str(), MethodName(a.method), a.data_size,
                MethodName(o.method), o.data_size, allowed, ok ? "" : "  FAIL: larger than arc's");
    if (!ok) ++failures;
    ours_total += o.data_size + o.header_size;
    arc_total += a.data_size + a.header_size;
  }
  ours_total += 2;
  arc_total += 2;
  std::printf("archive sizes over the corpus: ours %llu bytes, arc's %llu bytes, ratio %.4f\n",
              static_cast<unsigned long long>(ours_total), static_cast<unsigned long long>(arc_total),
              arc_total ? static_cast<double>(ours_total) / static_cast<double>(arc_total) : 0.0);
  return failures ? 1 : 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: arcfmt-oracle corpus DIR [--small] | text FILE BYTES | compare [--crunched] OURS ARC | damage TOOL WORK [-j N] [--arc] [--step K] ARCHIVE... |"
               " strict TOOL WORK ARCHIVE | kinds TOOL WORK | pak 10|11 ARCHIVE [--lead LEAD] FILE...\n");
  return 2;
}

int Pak(int method, const std::string& archive, const std::vector<std::string>& files) {
  std::vector<PakMember> members;
  for (std::size_t i = 0; i < files.size(); ++i) {
    PakMember m;
    if (files[i] == "--lead" && i == 0 && files.size() > 1) m.stored = true, ++i;
    const std::string& f = files[i];
    m.name = arcfmt::UpperName(f.substr(f.find_last_of('/') + 1));
    if (!ReadFile(f, &m.data)) {
      std::fprintf(stderr, "arcfmt-oracle: cannot read %s\n", f.c_str());
      return 1;
    }
    members.push_back(std::move(m));
  }
  std::vector<std::uint8_t> bytes;
  if (!PakArchive(method, members, &bytes)) {
    std::fprintf(stderr, "arcfmt-oracle: cannot write method %d for these files\n", method);
    return 1;
  }
  if (!WriteFile(archive, bytes)) {
    std::fprintf(stderr, "arcfmt-oracle: cannot write %s\n", archive.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  if (command == "corpus") return Corpus(argv[2], argc > 3 && std::strcmp(argv[3], "--small") == 0);
  if (command == "text" && argc == 4)
    return WriteFile(argv[2], MakeText(std::strtoull(argv[3], nullptr, 10), 7)) ? 0 : 1;
  if (command == "compare" && argc == 4) return Compare(argv[2], argv[3], false);
  if (command == "compare" && argc == 5 && std::strcmp(argv[2], "--crunched") == 0)
    return Compare(argv[3], argv[4], true);
  if (command == "kinds" && argc == 4) {
    DamageOptions o;
    o.tool = argv[2];
    o.work = argv[3];
    o.nomarch = "nomarch";
    int failures = KindsTable(o);
    if (failures) std::printf("%d failure(s)\n", failures);
    return failures ? 1 : 0;
  }
  if (command == "pak" && argc >= 5 && (std::strcmp(argv[2], "10") == 0 || std::strcmp(argv[2], "11") == 0))
    return Pak(std::atoi(argv[2]), argv[3], std::vector<std::string>(argv + 4, argv + argc));
  if ((command == "damage" || command == "strict") && argc >= 5) {
    DamageOptions o;
    o.tool = argv[2];
    o.work = argv[3];
    o.nomarch = "nomarch";
    int arg = 4;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
      if (std::strcmp(argv[arg], "--arc") == 0) o.arc = true;
      else if (std::strcmp(argv[arg], "-j") == 0 && arg + 1 < argc) o.jobs = std::atoi(argv[++arg]);
      else if (std::strcmp(argv[arg], "--step") == 0 && arg + 1 < argc) o.step = std::atoi(argv[++arg]);
      else return Usage();
    }
    std::vector<std::string> archives(argv + arg, argv + argc);
    if (archives.empty()) return Usage();
    int failures = command == "damage" ? DamageSweep(o, archives) : StrictRows(o, archives[0]);
    if (failures) std::printf("%d failure(s)\n", failures);
    return failures ? 1 : 0;
  }
  return Usage();
}
