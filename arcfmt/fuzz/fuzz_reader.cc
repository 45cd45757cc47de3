// The archive reader over any bytes: every entry listed, tested and copied,
// informational records walked, the comments and the place of the other
// bytes after the end entry read (TestArchive also
// after the search for a self-extracting stub), without a crash, a hang or
// memory growing with a header's sizes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "arcfmt/archive/reader.h"
#include "arcfmt/fuzz/fuzz_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  arcfmt::MemoryFile file(data, size);
  arcfmt::ArchiveReader reader(file);
  arcfmt::Entry entry;
  for (int i = 0; i < 1000; ++i) {
    arcfmt::Status s = reader.Next(&entry);
    (void)s.Message();
    if (!s.ok()) break;
    if (entry.end) {
      arcfmt::Comments comments;
      (void)reader.ReadComments(&comments).Message();
      (void)comments.ArchiveComment();
      // The bytes a rewrite keeps lie after the end entry, in order, inside the file.
      std::uint64_t after = reader.end_offset();
      for (const arcfmt::ByteSpan& span : comments.tail) {
        if (span.begin < after || span.end < span.begin || span.end > size) __builtin_trap();
        after = span.end;
      }
      break;
    }
    arcfmt::CountingSink raw;
    (void)reader.CopyRaw(raw);
    if (entry.subdir) {
      // Every entry inside a subdirectory is tested or extracted too.
      int inside = 0;
      (void)reader.Subdirectory([&](const arcfmt::NestedEntry& n, arcfmt::ArchiveReader& r) {
        if (n.entry.subdir) return arcfmt::Status{};
        arcfmt::LimitSink out(arcfmt::kFuzzOutputLimit);
        return ++inside % 2 ? r.Test() : r.Extract(out);
      }).Message();
      continue;
    }
    if (entry.info) {
      (void)reader.InfoRecords([&](const arcfmt::InfoRecord& r) {
        std::string text;
        (void)reader.ReadInfoData(r, 64, &text);
      }).Message();
      continue;
    }
    arcfmt::LimitSink out(arcfmt::kFuzzOutputLimit);
    // Every other member is extracted, the rest tested: both paths decode.
    (void)((i % 2 ? reader.Test() : reader.Extract(out)).Message());
  }
  int members = 0;
  (void)arcfmt::TestArchive(file, &members);
  return 0;
}
