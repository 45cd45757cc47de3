// arcfmt-fuzz-seeds DIR: writes the seed corpus of every fuzz target into
// DIR/<target>/ and checks that each seed reaches the code it is for: an
// archive seed lists members of its method and tests sound, a decoder seed
// decodes to the end of its stream and gives the bytes it was made from.
// Exit status 0 when every seed is as it should be, 1 otherwise.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arcfmt/archive/member_codec.h"
#include "arcfmt/archive/reader.h"
#include "arcfmt/archive/writer.h"
#include "arcfmt/compress/distill_encode.h"
#include "arcfmt/compress/rle90_encode.h"
#include "arcfmt/decompress/crush_decode.h"
#include "arcfmt/decompress/distill_decode.h"
#include "arcfmt/decompress/lzw_decode.h"
#include "arcfmt/decompress/rle90_decode.h"
#include "arcfmt/decompress/unsqueeze.h"
#include "tests/arcfmt/corpus.h"
#include "tests/arcfmt/pak_archive.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

int failures = 0;

void Fail(const std::string& what) {
  std::printf("FAIL: %s\n", what.c_str());
  ++failures;
}

bool Write(const std::string& path, const Bytes& b) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = b.empty() || std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

// The seed inputs: small, and each one favouring another method.
std::vector<std::pair<std::string, Bytes>> Inputs() {
  std::vector<std::pair<std::string, Bytes>> in;
  in.push_back({"TEXT", arcfmt_test::MakeText(1500, 11)});
  Bytes runs;
  for (int i = 0; i < 40; ++i) runs.insert(runs.end(), 3 + (i * 37) % 300, static_cast<std::uint8_t>(i * 29 % 7 == 0 ? 0x90 : i));
  runs.push_back(0x90);
  in.push_back({"RUNS", runs});
  Bytes skewed;
  std::uint32_t x = 12345;
  for (int i = 0; i < 1200; ++i) {
    x = x * 1103515245 + 12345;
    int k = 0;
    while (k < 20 && ((x >> (k + 8)) & 1)) ++k;
    skewed.push_back(static_cast<std::uint8_t>(k * 13));
  }
  in.push_back({"SKEW", skewed});
  Bytes noise;
  for (int i = 0; i < 256; ++i) {
    x = x * 1103515245 + 12345;
    noise.push_back(static_cast<std::uint8_t>(x >> 24));
  }
  in.push_back({"NOISE", noise});
  in.push_back({"ONE", Bytes{0x90}});
  return in;
}

// The compressed data of input written as a member of method.
Bytes MemberData(int method, const Bytes& input, arcfmt::EntryHeader* header) {
  arcfmt::VectorSink archive;
  arcfmt::MemorySource source(input.data(), input.size());
  arcfmt::ArchiveWriter writer(archive);
  arcfmt::MemberWritten written;
  if (!writer.AddMember({"SEED", 0, 0}, source, method, &written).ok() || !writer.Finish().ok()) {
    Fail("cannot write a member of method " + std::to_string(method));
    return {};
  }
  *header = written.header;
  const std::size_t start = written.offset + header->StoredSize();
  return Bytes(archive.bytes.begin() + static_cast<std::ptrdiff_t>(start),
               archive.bytes.begin() + static_cast<std::ptrdiff_t>(start + header->compressed_size));
}

Bytes RunLengthCoded(const Bytes& input) {
  arcfmt::VectorSink out;
  arcfmt::Rle90Packer packer(out);
  packer.Put(input.data(), input.size());
  packer.Finish();
  return out.bytes;
}

// What a decoder target's seed must decode to, and whether it did.
void CheckDecoded(const std::string& what, arcfmt::DecodeResult r, const Bytes& got, const Bytes& want) {
  if (r != arcfmt::DecodeResult::kDone) Fail(what + ": the decoder does not reach the end of the stream");
  else if (got != want) Fail(what + ": the decoder gives other bytes than the seed was made from");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: arcfmt-fuzz-seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const char* targets[] = {"reader", "rle90", "unsqueeze", "lzw_oldhash", "lzw_newhash",
                           "lzw_crunch", "lzw_squash", "crush", "distill", "roundtrip"};
  mkdir(dir.c_str(), 0777);
  for (const char* t : targets) mkdir((dir + "/" + t).c_str(), 0777);
  const auto inputs = Inputs();

  // The reader: an archive of every input for each method, and one with comments.
  for (int method = 2; method <= 9; ++method) {
    arcfmt::VectorSink archive;
    {
      arcfmt::ArchiveWriter writer(archive);
      for (const auto& [name, input] : inputs) {
        arcfmt::MemorySource source(input.data(), input.size());
        if (!writer.AddMember({name, 0x2A21, 0x6000}, source, method).ok()) Fail("AddMember " + name);
      }
      arcfmt::Comments comments;
      if (method == 8) comments.SetArchiveComment("SEED ARCHIVE");
      if (!writer.Finish(comments).ok()) Fail("Finish");
    }
    // Each seed reaches its decoder: every member lists the intended method
    // and the archive tests sound.
    arcfmt::MemoryFile file(archive.bytes.data(), archive.bytes.size());
    arcfmt::ArchiveReader reader(file);
    arcfmt::Entry entry;
    int members = 0;
    while (true) {
      arcfmt::Status s = reader.Next(&entry);
      if (!s.ok()) {
        Fail("reader seed of method " + std::to_string(method) + ": " + s.Message());
        break;
      }
      if (entry.end) break;
      ++members;
      if (entry.header.method != method) Fail("reader seed: a member is not of method " + std::to_string(method));
      s = reader.Test();
      if (!s.ok()) Fail("reader seed of method " + std::to_string(method) + ": " + s.Message());
    }
    if (members != static_cast<int>(inputs.size())) Fail("reader seed: members missing");
    Write(dir + "/reader/m" + std::to_string(method) + ".arc", archive.bytes);
  }

  // The reader's entry walk beyond members: informational entries before a
  // member, and that archive after an MZ program and after one without a
  // header. Each tests sound with its informational entries checked.
  {
    const Bytes records = {9, 0, 0, 'A', 'B', 'O', 'U', 'T', 0, 5, 0, 7, 1, 2};
    Bytes plain;
    arcfmt::EntryHeader h;
    h.method = 20;
    h.compressed_size = static_cast<std::uint32_t>(records.size());
    Bytes header(arcfmt::kHeaderSize);
    arcfmt::SerializeHeader(h, header.data());
    plain.insert(plain.end(), header.begin(), header.end());
    plain.insert(plain.end(), records.begin(), records.end());
    arcfmt::VectorSink rest;
    {
      arcfmt::ArchiveWriter writer(rest);
      arcfmt::MemorySource source(inputs[0].second.data(), inputs[0].second.size());
      if (!writer.AddMember({"TEXT", 0x2A21, 0x6000}, source, arcfmt::kStored).ok() || !writer.Finish().ok())
        Fail("writing the informational seed");
    }
    plain.insert(plain.end(), rest.bytes.begin(), rest.bytes.end());
    Bytes exe = {'M', 'Z', 0x20, 0x00, 0x01, 0x00};  // an image of 32 bytes
    exe.resize(32, 0x1A);
    exe.insert(exe.end(), plain.begin(), plain.end());
    Bytes com = {0xE9, 0x40, 0x00, 0x1A, 0x00, 0x1A, 0x1A};
    com.insert(com.end(), plain.begin(), plain.end());
    // PAK's remark records after the end entry, then our trailer: the
    // reader finds where each lies.
    Bytes tail = rest.bytes;
    const Bytes remarks = {0xFE, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 'h', 'i', 0xFE, 0x00};
    tail.insert(tail.end(), remarks.begin(), remarks.end());
    arcfmt::Comments comments;
    comments.SetArchiveComment("SEED");
    comments.file_records = {std::string(32, 'a')};
    const std::vector<std::uint8_t> trailer = arcfmt::SerializeComments(comments, tail.size());
    tail.insert(tail.end(), trailer.begin(), trailer.end());
    // A subdirectory entry holding the informational entry and the member,
    // and a subdirectory in it ended by a plain end entry, after the member.
    auto subdir = [](const std::string& name, Bytes list, std::uint8_t end) {
      list.push_back(arcfmt::kMarker);
      list.push_back(end);
      arcfmt::EntryHeader h;
      h.method = arcfmt::kSubdir;
      h.SetName(name);
      h.compressed_size = static_cast<std::uint32_t>(list.size());
      h.original_size = h.compressed_size;
      Bytes out(arcfmt::kHeaderSize);
      arcfmt::SerializeHeader(h, out.data());
      out.insert(out.end(), list.begin(), list.end());
      return out;
    };
    Bytes inside(plain.begin(), plain.end() - arcfmt::kEndEntrySize);
    Bytes folders = inside;
    const Bytes deep = subdir("DEEP", inside, arcfmt::kEnd);
    inside.insert(inside.end(), deep.begin(), deep.end());
    const Bytes outer = subdir("SUBDIR", inside, arcfmt::kSubdirEnd);
    folders.insert(folders.end(), outer.begin(), outer.end());
    folders.push_back(arcfmt::kMarker);
    folders.push_back(arcfmt::kEnd);
    const std::pair<const char*, const Bytes*> seeds[] = {
        {"info", &plain}, {"sfx_exe", &exe}, {"sfx_com", &com}, {"tail", &tail}, {"subdir", &folders}};
    for (const auto& [name, bytes] : seeds) {
      arcfmt::MemoryFile file(bytes->data(), bytes->size());
      int members = 0;
      arcfmt::Status s = arcfmt::TestArchive(file, &members);
      if (!s.ok() || members != 1) Fail(std::string("reader seed ") + name + ": " + s.Message());
      Write(dir + "/reader/" + name + ".arc", *bytes);
    }
  }
  // The reader on the methods it reads but never writes: one archive of
  // every input for each, made by the fixture writer.
  for (int method : {arcfmt::kCrushed, arcfmt::kDistilled}) {
    std::vector<arcfmt_test::PakMember> members;
    for (const auto& [name, input] : inputs) members.push_back({name, input});
    Bytes archive;
    if (!arcfmt_test::PakArchive(method, members, &archive)) Fail("pak archive of method " + std::to_string(method));
    arcfmt::MemoryFile file(archive.data(), archive.size());
    arcfmt::Status s = arcfmt::TestArchive(file);
    if (!s.ok()) Fail("reader seed of method " + std::to_string(method) + ": " + s.Message());
    Write(dir + "/reader/m" + std::to_string(method) + ".arc", archive);
  }

  // The decoders: each input's member data of the decoder's methods.
  struct Lzw {
    const char* target;
    int method;
    arcfmt::LzwVariant variant;
    bool rle;
  };
  const Lzw lzws[] = {{"lzw_oldhash", 5, arcfmt::LzwVariant::kOldHash, false},
                      {"lzw_oldhash", 6, arcfmt::LzwVariant::kOldHash, true},
                      {"lzw_newhash", 7, arcfmt::LzwVariant::kNewHash, true},
                      {"lzw_crunch", 8, arcfmt::LzwVariant::kCrunch, true},
                      {"lzw_squash", 9, arcfmt::LzwVariant::kSquash, false}};
  for (const auto& [name, input] : inputs) {
    arcfmt::EntryHeader h;
    const Bytes packed = RunLengthCoded(input);
    {
      Bytes data = MemberData(3, input, &h);
      arcfmt::VectorSink out;
      arcfmt::Rle90Expander expander(out);
      bool ok = expander.Put(data.data(), data.size()) && expander.Finish() && !expander.dangling() && !expander.bad();
      CheckDecoded("rle90 " + name, ok ? arcfmt::DecodeResult::kDone : arcfmt::DecodeResult::kBadData, out.bytes,
                   input);
      Write(dir + "/rle90/" + name, data);
    }
    {
      Bytes data = MemberData(4, input, &h);
      arcfmt::MemorySource in(data.data(), data.size());
      arcfmt::VectorSink out;
      CheckDecoded("unsqueeze " + name, arcfmt::Unsqueeze(in, out), out.bytes, packed);
      Write(dir + "/unsqueeze/" + name, data);
    }
    for (const Lzw& l : lzws) {
      Bytes data = MemberData(l.method, input, &h);
      arcfmt::MemorySource in(data.data(), data.size());
      arcfmt::VectorSink out;
      CheckDecoded(std::string(l.target) + " method " + std::to_string(l.method) + " " + name,
                   arcfmt::LzwDecode(in, out, l.variant), out.bytes, l.rle ? packed : input);
      Write(dir + "/" + l.target + "/m" + std::to_string(l.method) + "_" + name, data);
    }
    {
      Bytes data;
      if (!arcfmt_test::PakData(arcfmt::kCrushed, input, &data)) Fail("crush " + name);
      arcfmt::MemorySource in(data.data(), data.size());
      arcfmt::VectorSink out;
      CheckDecoded("crush " + name, arcfmt::CrushDecode(in, out), out.bytes, packed);
      Write(dir + "/crush/" + name, data);
    }
    {
      arcfmt::VectorSink data;
      arcfmt::DistillEncode(input.data(), input.size(), data);
      arcfmt::MemorySource in(data.bytes.data(), data.bytes.size());
      arcfmt::VectorSink out;
      CheckDecoded("distill " + name, arcfmt::DistillDecode(in, out), out.bytes, input);
      Write(dir + "/distill/" + name, data.bytes);
    }
    // The round trip: the selector byte, then the input (8 picks the smallest).
    for (int pick = 0; pick <= 8; ++pick) {
      Bytes seed{static_cast<std::uint8_t>(pick)};
      seed.insert(seed.end(), input.begin(), input.end());
      Write(dir + "/roundtrip/p" + std::to_string(pick) + "_" + name, seed);
    }
  }
  // One crush seed that fills the table (12 KB of noise), so that fuzzing
  // reaches the strings that replace others.
  {
    Bytes noise(12000);
    std::uint32_t x = 777;
    for (auto& b : noise) {
      x = x * 1103515245 + 12345;
      b = static_cast<std::uint8_t>(x >> 24);
    }
    Bytes data;
    if (!arcfmt_test::PakData(arcfmt::kCrushed, noise, &data)) Fail("crush FULL");
    arcfmt::MemorySource in(data.data(), data.size());
    arcfmt::VectorSink out;
    CheckDecoded("crush FULL", arcfmt::CrushDecode(in, out), out.bytes, RunLengthCoded(noise));
    Write(dir + "/crush/FULL", data);
  }
  if (failures) {
    std::printf("%d seed(s) do not reach their decoder\n", failures);
    return 1;
  }
  std::printf("seeds of %zu targets written to %s\n", sizeof targets / sizeof targets[0], dir.c_str());
  return 0;
}
