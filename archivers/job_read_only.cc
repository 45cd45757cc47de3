// /T and /V: the jobs that only read an archive, changing nothing.
#include <cstdio>

#include "arcfmt/archive/reader.h"
#include "archivers/archive_index.h"
#include "archivers/archive_name.h"
#include "archivers/break_flag.h"
#include "archivers/jobs.h"
#include "machine/shown_text.h"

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

/// What an informational entry is, for its line: its kind, or its method
/// where the kind is not known here.
std::string InfoLabel(const arcfmt::EntryHeader& header) {
  const char* kind = arcfmt::InfoEntryKind(header.method);
  return kind ? kind : "informational entry of method " + std::to_string(header.method);
}

/// The text of a record as it may be shown: up to its NUL, as every text
/// from an archive is shown (machine::ShownText); "..." when more was not read.
std::string RecordText(const std::string& bytes, bool more) {
  std::string out = machine::ShownText(std::string_view(bytes).substr(0, bytes.find('\0')));
  return more && bytes.find('\0') == std::string::npos ? out + "..." : out;
}

constexpr std::size_t kShownText = 64;   // bytes of a text record shown
constexpr int kShownRecords = 16;        // records shown of one entry

/// Lists the informational entries of the archive, each with its records
/// (known kinds by name, text shown; others by type and size). The first
/// entry whose records do not hold together is the error, after its line.
arcfmt::Status ListInfoEntries(arcfmt::RandomAccessFile& file, const ArchiveIndex& index) {
  arcfmt::ArchiveReader reader(file, index.start.offset);
  bool heading = false;
  for (const arcfmt::Entry& listed : index.entries) {
    if (!listed.info || listed.subdir) continue;
    arcfmt::Entry e;
    do {
      if (arcfmt::Status s = reader.Next(&e); !s.ok()) return s;
    } while (e.offset != listed.offset && !e.end);
    if (e.end) break;
    if (!heading) std::printf("\nInformation entries (kept as they are):\n");
    heading = true;
    const int method = e.header.method;
    const std::string name = RecordText(e.header.Name(), false);
    std::printf("  %s%s, at offset %llu\n", InfoLabel(e.header).c_str(), name.empty() ? "" : (" for " + name).c_str(),
                static_cast<unsigned long long>(e.offset));
    int count = 0;
    arcfmt::Status read;
    arcfmt::Status s = reader.InfoRecords([&](const arcfmt::InfoRecord& r) {
      if (++count > kShownRecords) return;
      const char* kind = arcfmt::InfoRecordKind(method, r.type);
      std::string what = kind ? kind : "record type " + std::to_string(r.type) + " (not known here)";
      if (kind && arcfmt::InfoRecordIsText(method, r.type)) {
        std::string text;
        if (arcfmt::Status got = reader.ReadInfoData(r, kShownText, &text); !got.ok()) {
          if (read.ok()) read = got;
          return;
        }
        std::printf("    %s: \"%s\"\n", what.c_str(), RecordText(text, r.length > kShownText).c_str());
      } else {
        std::printf("    %s: %u byte(s)\n", what.c_str(), static_cast<unsigned>(r.length));
      }
    });
    if (s.ok()) s = read;
    if (!s.ok()) {
      std::printf("    %s\n", s.Message().c_str());
      return s;
    }
    if (count > kShownRecords) std::printf("    and %d more record(s)\n", count - kShownRecords);
  }
  return {};
}

}  // namespace

JobEnd TestArchiveJob(JobContext& ctx, const Request& request) {
  std::string path = WithArcExtension(request.archive);
  std::printf("Testing archive %s\n", path.c_str());
  OpenArchive archive(ctx.dos);
  if (machine::Word err = archive.Open(path); err != machine::kOk) return OpenFailed(ctx, path, err);
  const arcfmt::ArchiveStart start = arcfmt::FindArchiveStart(archive.file());
  if (start.stub != arcfmt::Stub::kNone) std::printf("  Self-extracting: %s\n", StubText(start).c_str());
  arcfmt::ArchiveReader reader(archive.file(), start.offset);
  int members = 0;
  int infos = 0;
  int damaged = 0;
  std::string first;
  bool first_unsupported = false;  // a method not decoded is no damage
  auto failed = [&](arcfmt::Status s) {
    std::printf("  %s\n", machine::ShownText(s.Message()).c_str());
    if (first.empty()) {
      first = s.Message();
      first_unsupported = s.error == arcfmt::Error::kUnsupportedMethod;
    }
    ++damaged;
  };
  // The verdict on one entry (of the archive, or inside a subdirectory
  // entry, named with its folders then); false when the walk cannot go on.
  auto judge = [&](const arcfmt::Entry& entry, const std::string& name, arcfmt::ArchiveReader& r) {
    if (entry.info) {
      int records = 0;
      arcfmt::Status s = r.InfoRecords([&](const arcfmt::InfoRecord&) { ++records; });
      if (s.ok()) {
        std::printf("  %-12s  %s: %d record(s), OK\n", RecordText(name, false).c_str(), InfoLabel(entry.header).c_str(),
                    records);
        ++infos;
        return true;
      }
      // Records that do not hold together are a damaged entry: often a
      // member whose method byte was hit.
      s.member = name;
      failed(s);
      return s.error != arcfmt::Error::kReadFailed;
    }
    ++members;
    arcfmt::Status s = r.Test();
    if (s.ok()) {
      std::printf("  %-12s  OK\n", machine::ShownText(name).c_str());
      return true;
    }
    s.member = name;
    failed(s);
    // Past a member whose data cannot be read there may be no next header.
    return s.error != arcfmt::Error::kReadFailed;
  };
  while (true) {
    if (BreakRequested()) return Broken(ctx, path, "testing stopped");
    arcfmt::Entry entry;
    arcfmt::Status s = reader.Next(&entry);
    if (!s.ok()) {
      failed(s);
      break;
    }
    if (entry.end) {
      arcfmt::Comments comments;
      if (s = reader.ReadComments(&comments); !s.ok()) failed(s);
      break;
    }
    if (entry.subdir) {
      // Every entry inside is judged, named with its folder; a list that
      // does not hold together ends the subdirectory, not the archive.
      bool go_on = true;
      std::printf("  %-12s  subdirectory\n", machine::ShownText(entry.header.Name()).c_str());
      s = reader.Subdirectory([&](const arcfmt::NestedEntry& nested, arcfmt::ArchiveReader& inner) {
        if (BreakRequested()) return arcfmt::MakeError(arcfmt::Error::kReadFailed, {}, 0, "stopped");
        if (nested.entry.subdir) {
          std::printf("  %-12s  subdirectory\n", machine::ShownText(nested.path).c_str());
          return arcfmt::Status{};
        }
        go_on = judge(nested.entry, nested.path, inner);
        return go_on ? arcfmt::Status{} : arcfmt::MakeError(arcfmt::Error::kReadFailed);
      });
      if (BreakRequested()) return Broken(ctx, path, "testing stopped");
      if (!s.ok() && go_on) failed(s);
      if (!go_on || s.error == arcfmt::Error::kReadFailed) break;
      continue;
    }
    if (!judge(entry, entry.header.Name(), reader)) break;
  }
  if (damaged == 0) {
    std::string also = infos == 0 ? "" : " and " + std::to_string(infos) + " information entry(ies)";
    std::printf("No errors detected in %d member(s)%s of %s\n", members, also.c_str(), path.c_str());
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
  std::printf("Archive:  %s\n", path.c_str());
  if (index.start.stub != arcfmt::Stub::kNone) std::printf("Self-extracting: %s\n", StubText(index.start).c_str());
  std::printf("\n");
  // Sizes are 32-bit: ten digits each, so the columns hold whatever a header says.
  std::printf("Name              Length  Method          Size  Ratio  Date       Time   CRC\n");
  std::printf("------------  ----------  --------  ----------  -----  ---------  -----  ----\n");
  std::uint64_t total_length = 0, total_size = 0;
  int members = 0;
  auto row = [&](const arcfmt::EntryHeader& h, const std::string& name) {
    ++members;
    const char* method = MethodName(h.method);
    std::string method_text = method ? method : "Method " + std::to_string(h.method);
    int ratio = h.original_size == 0 ? 0
                                     : static_cast<int>(100 - (100.0 * h.compressed_size) / h.original_size);
    std::printf("%-12s  %10u  %-8s  %10u  %4d%%  %s  %s  %04X\n", machine::ShownText(name).c_str(), h.original_size,
                method_text.c_str(), h.compressed_size, ratio, DateText(h.date).c_str(), TimeText(h.time).c_str(),
                h.crc);
    total_length += h.original_size;
    total_size += h.compressed_size;
  };
  // The members inside subdirectory entries are listed where they lie, named
  // with their folders; a list that does not hold together is the error.
  arcfmt::Status inside;
  for (const arcfmt::Entry& e : index.entries) {
    if (e.subdir && inside.ok()) {
      arcfmt::ArchiveReader reader(archive.file(), e.offset);
      arcfmt::Entry at;
      inside = reader.Next(&at);
      if (inside.ok()) {
        inside = reader.Subdirectory([&](const arcfmt::NestedEntry& nested, arcfmt::ArchiveReader&) {
          if (!nested.entry.info) row(nested.entry.header, nested.path);
          return arcfmt::Status{};
        });
      }
    }
    if (!e.info) row(e.header, e.header.Name());
  }
  if (s.ok()) s = inside;
  std::printf("------------  ----------            ----------\n");
  std::printf("%4d file(s)  %10llu            %10llu\n", members, static_cast<unsigned long long>(total_length),
              static_cast<unsigned long long>(total_size));
  if (!s.ok()) return Fail(ctx, kExitDamaged, path, "damaged: " + s.Message());
  if (index.comments.archive_record) std::printf("\nComment:  %s\n", machine::ShownText(index.comments.ArchiveComment()).c_str());
  // Bytes another program put after the end entry are not shown (they may
  // be anything), only counted: a rewrite keeps them.
  if (const std::uint64_t tail = index.comments.TailSize(); tail != 0) {
    std::printf("\nAfter the end entry: %llu byte(s) that are not the comment trailer, kept as they are\n",
                static_cast<unsigned long long>(tail));
  }
  if (s = ListInfoEntries(archive.file(), index); !s.ok()) {
    return Fail(ctx, StatusFor(s), path, (s.damaged() ? "damaged: " : "") + s.Message());
  }
  return JobEnd{};
}

}  // namespace archivers
