// /T and /V: the jobs that only read an archive, changing nothing.
#include <cstdio>

#include "arcfmt/archive/reader.h"
#include "archivers/archive_index.h"
#include "archivers/archive_name.h"
#include "archivers/break_flag.h"
#include "archivers/jobs.h"

namespace archivers {

namespace {

const char* MethodName(int method) {
  switch (method) {
    case arcfmt::kStoredOld:
    case arcfmt::kStored:
      return "Stored";
    case arcfmt::kPacked:
      return "Packed";
    case arcfmt::kSqueezed:
      return "Squeezed";
    case arcfmt::kCrunchedOld:
    case arcfmt::kCrunchedOldRle:
    case arcfmt::kCrunchedNewHash:
    case arcfmt::kCrunched:
      return "Crunched";
    case arcfmt::kSquashed:
      return "Squashed";
    case arcfmt::kCrushed:
      return "Crushed";
    case arcfmt::kDistilled:
      return "Distilled";
  }
  return nullptr;
}

std::string DateText(std::uint16_t date) {
  static const char* const kMonths[] = {"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", "???", "???", "???"};
  char text[16];
  std::snprintf(text, sizeof text, "%2u %s %02u", date & 31u, kMonths[(date >> 5) & 15u],
                ((date >> 9) + 1980u) % 100u);
  return text;
}

std::string TimeText(std::uint16_t time) {
  char text[8];
  std::snprintf(text, sizeof text, "%02u:%02u", (time >> 11) & 31u, (time >> 5) & 63u);
  return text;
}

}  // namespace

JobEnd TestArchiveJob(JobContext& ctx, const Request& request) {
  std::string path = WithArcExtension(request.archive);
  std::printf("Testing archive %s\n", path.c_str());
  OpenArchive archive(ctx.dos);
  if (machine::Word err = archive.Open(path); err != machine::kOk) return OpenFailed(ctx, path, err);
  arcfmt::ArchiveReader reader(archive.file());
  int members = 0;
  int damaged = 0;
  std::string first;
  bool first_unsupported = false;  // a method not decoded is no damage
  while (true) {
    if (BreakRequested()) return Broken(ctx, path, "testing stopped");
    arcfmt::Entry entry;
    arcfmt::Status s = reader.Next(&entry);
    if (!s.ok()) {
      std::printf("  %s\n", s.Message().c_str());
      if (first.empty()) first = s.Message();
      ++damaged;
      break;
    }
    if (entry.end) {
      arcfmt::Comments comments;
      if (s = reader.ReadComments(&comments); !s.ok()) {
        std::printf("  %s\n", s.Message().c_str());
        if (first.empty()) first = s.Message();
        ++damaged;
      }
      break;
    }
    if (entry.info) continue;
    ++members;
    s = reader.Test();
    if (s.ok()) {
      std::printf("  %-12s  OK\n", entry.header.Name().c_str());
    } else {
      std::printf("  %s\n", s.Message().c_str());
      if (first.empty()) {
        first = s.Message();
        first_unsupported = s.error == arcfmt::Error::kUnsupportedMethod;
      }
      ++damaged;
      // Past a member whose data cannot be read there may be no next header.
      if (s.error == arcfmt::Error::kReadFailed) break;
    }
  }
  if (damaged == 0) {
    std::printf("No errors detected in %d member(s) of %s\n", members, path.c_str());
    return JobEnd{};
  }
  std::printf("%d error(s) detected in %s\n", damaged, path.c_str());
  return Fail(ctx, kExitDamaged, path, (first_unsupported ? "cannot be tested: " : "damaged: ") + first);
}

JobEnd ViewArchiveJob(JobContext& ctx, const Request& request) {
  std::string path = WithArcExtension(request.archive);
  OpenArchive archive(ctx.dos);
  if (machine::Word err = archive.Open(path); err != machine::kOk) return OpenFailed(ctx, path, err);
  ArchiveIndex index;
  arcfmt::Status s = IndexArchive(archive.file(), false, &index);
  // A file without one readable entry (empty, or no ARC header at its start) gets no table.
  if (!s.ok() && index.entries.empty()) return Fail(ctx, kExitDamaged, path, "damaged: " + s.Message());
  std::printf("Archive:  %s\n\n", path.c_str());
  // Sizes are 32-bit: ten digits each, so the columns hold whatever a header says.
  std::printf("Name              Length  Method          Size  Ratio  Date       Time   CRC\n");
  std::printf("------------  ----------  --------  ----------  -----  ---------  -----  ----\n");
  std::uint64_t total_length = 0, total_size = 0;
  int members = 0;
  for (const arcfmt::Entry& e : index.entries) {
    if (e.info) continue;
    ++members;
    const arcfmt::EntryHeader& h = e.header;
    const char* method = MethodName(h.method);
    std::string method_text = method ? method : "Method " + std::to_string(h.method);
    int ratio = h.original_size == 0 ? 0
                                     : static_cast<int>(100 - (100.0 * h.compressed_size) / h.original_size);
    std::printf("%-12s  %10u  %-8s  %10u  %4d%%  %s  %s  %04X\n", h.Name().c_str(), h.original_size,
                method_text.c_str(), h.compressed_size, ratio, DateText(h.date).c_str(), TimeText(h.time).c_str(),
                h.crc);
    total_length += h.original_size;
    total_size += h.compressed_size;
  }
  std::printf("------------  ----------            ----------\n");
  std::printf("%4d file(s)  %10llu            %10llu\n", members, static_cast<unsigned long long>(total_length),
              static_cast<unsigned long long>(total_size));
  if (!s.ok()) return Fail(ctx, kExitDamaged, path, "damaged: " + s.Message());
  if (index.comments.archive_record) std::printf("\nComment:  %s\n", index.comments.ArchiveComment().c_str());
  return JobEnd{};
}

}  // namespace archivers
