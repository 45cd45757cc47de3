// arcfmt-tool: the ARC format library as a host command.
//
//   arcfmt-tool create [-m N|best] [-c COMMENT] ARCHIVE FILE...
//   arcfmt-tool list ARCHIVE
//   arcfmt-tool test ARCHIVE
//   arcfmt-tool extract ARCHIVE DIR
//   arcfmt-tool comment ARCHIVE TEXT
//   arcfmt-tool sizes FILE
//
// Exit codes: 0 sound, 1 damaged (the reason on stderr), 2 usage or I/O
// error, 3 a member of a method the library does not decode.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "arcfmt/archive/comments.h"
#include "arcfmt/archive/member_codec.h"
#include "arcfmt/archive/reader.h"
#include "arcfmt/archive/writer.h"
#include "arcfmt/common/format.h"
#include "arcfmt/common/status.h"
#include "arcfmt/tool/posix_file.h"

namespace arcfmt {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitDamaged = 1;
constexpr int kExitUsage = 2;
constexpr int kExitUnsupported = 3;

int Usage() {
  std::fprintf(stderr,
               "usage: arcfmt-tool create [-m N|best] [-c COMMENT] ARCHIVE FILE...\n"
               "       arcfmt-tool list ARCHIVE\n"
               "       arcfmt-tool test ARCHIVE\n"
               "       arcfmt-tool extract ARCHIVE DIR\n"
               "       arcfmt-tool comment ARCHIVE TEXT\n"
               "       arcfmt-tool sizes FILE\n");
  return kExitUsage;
}

int Fail(const std::string& text) {
  std::fprintf(stderr, "arcfmt-tool: %s\n", text.c_str());
  return kExitUsage;
}

/// Reports s on stderr; the exit code it stands for.
int Report(const std::string& archive, const Status& s) {
  if (s.ok()) return kExitOk;
  std::fprintf(stderr, "%s: %s\n", archive.c_str(), s.Message().c_str());
  if (s.error == Error::kUnsupportedMethod) return kExitUnsupported;
  return s.damaged() ? kExitDamaged : kExitUsage;
}

void DosStamp(std::time_t t, std::uint16_t* date, std::uint16_t* time) {
  std::tm tm{};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) {
    *date = (1 << 5) | 1;  // 1980-01-01
    *time = 0;
    return;
  }
  if (year > 2107) year = 2107;
  *date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  *time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

std::time_t UnixTime(std::uint16_t date, std::uint16_t time) {
  std::tm tm{};
  tm.tm_year = (date >> 9) + 80;
  tm.tm_mon = ((date >> 5) & 15) - 1;
  tm.tm_mday = date & 31;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 63;
  tm.tm_sec = (time & 31) * 2;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

/// A new file beside path, written, synced, tested, then renamed over path.
class Replacement {
 public:
  explicit Replacement(const std::string& path) : path_(path) {
    for (int i = 0; i < 100 && !sink_; ++i) {
      temp_ = DirName(path) + "/." + BaseName(path) + "." + std::to_string(getpid()) + "." +
              std::to_string(i) + ".new";
      sink_ = std::make_unique<PosixSink>(temp_, true);
      if (!sink_->ok()) sink_.reset();
    }
  }
  ~Replacement() {
    if (!committed_ && sink_) ::unlink(temp_.c_str());
  }
  bool ok() const { return sink_ != nullptr; }
  ByteSink& sink() { return *sink_; }
  /// Closes, tests and renames; "" or what went wrong.
  std::string Commit() {
    if (!sink_->Close()) return "cannot write " + temp_;
    PosixFile check(temp_);
    if (!check.ok()) return "cannot read back " + temp_;
    Status s = TestArchive(check);
    if (!s.ok()) return "the new archive does not test sound: " + s.Message();
    if (::rename(temp_.c_str(), path_.c_str()) != 0) return "cannot rename " + temp_ + " to " + path_;
    committed_ = true;
    return {};
  }

 private:
  std::string path_;
  std::string temp_;
  std::unique_ptr<PosixSink> sink_;
  bool committed_ = false;
};

int Create(int argc, char** argv) {
  int method = kBest;
  std::string comment;
  bool has_comment = false;
  int i = 0;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    std::string opt = argv[i];
    if ((opt == "-m" || opt == "-c") && i + 1 >= argc) return Usage();
    if (opt == "-m") {
      std::string v = argv[++i];
      if (v == "best") {
        method = kBest;
      } else if (v.size() == 1 && v[0] >= '2' && v[0] <= '9') {
        method = v[0] - '0';
      } else {
        return Fail("no method " + v + " to write (2 to 9, or best)");
      }
    } else if (opt == "-c") {
      comment = argv[++i];
      has_comment = true;
    } else {
      return Usage();
    }
  }
  if (argc - i < 2) return Usage();
  const std::string archive = argv[i++];
  Comments comments;
  if (has_comment && !comments.SetArchiveComment(comment))
    return Fail("a comment holds at most 32 characters");
  Replacement out(archive);
  if (!out.ok()) return Fail("cannot create a new file beside " + archive);
  ArchiveWriter writer(out.sink());
  for (; i < argc; ++i) {
    const std::string path = argv[i];
    PosixSource source(path);
    struct stat st;
    if (!source.ok() || ::stat(path.c_str(), &st) != 0) return Fail("cannot read " + path);
    MemberInfo info;
    info.name = UpperName(BaseName(path));
    DosStamp(st.st_mtime, &info.date, &info.time);
    Status s = writer.AddMember(info, source, method);
    if (!s.ok()) return Fail(path + ": " + s.Message());
  }
  Status s = writer.Finish(comments);
  if (!s.ok()) return Fail(archive + ": " + s.Message());
  std::string e = out.Commit();
  if (!e.empty()) return Fail(e);
  return kExitOk;
}

int List(const std::string& archive) {
  PosixFile file(archive);
  if (!file.ok()) return Fail("cannot open " + archive);
  ArchiveReader reader(file);
  Entry e;
  while (true) {
    Status s = reader.Next(&e);
    if (!s.ok()) return Report(archive, s);
    if (e.end) break;
    const EntryHeader& h = e.header;
    std::printf("%d %s %u %u %04d-%02d-%02d %02d:%02d:%02d %04X%s\n", h.method, h.Name().c_str(),
                h.compressed_size, h.original_size, (h.date >> 9) + 1980, (h.date >> 5) & 15,
                h.date & 31, h.time >> 11, (h.time >> 5) & 63, (h.time & 31) * 2, h.crc,
                e.info ? " info" : "");
  }
  Comments comments;
  Status s = reader.ReadComments(&comments);
  if (!s.ok()) return Report(archive, s);
  if (comments.archive_record) std::printf("comment: %s\n", comments.ArchiveComment().c_str());
  return kExitOk;
}

// The members, then the comment trailer, as the archivers' /T reads them.
int Test(const std::string& archive) {
  PosixFile file(archive);
  if (!file.ok()) return Fail("cannot open " + archive);
  Status s = TestArchive(file);
  if (s.ok()) {
    ArchiveReader reader(file);
    Entry e;
    while ((s = reader.Next(&e)).ok() && !e.end) {
    }
    Comments comments;
    if (s.ok()) s = reader.ReadComments(&comments);
  }
  return Report(archive, s);
}

bool SafeName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

int Extract(const std::string& archive, const std::string& dir) {
  PosixFile file(archive);
  if (!file.ok()) return Fail("cannot open " + archive);
  Status s = TestArchive(file);
  if (!s.ok()) return Report(archive, s);
  ArchiveReader reader(file);
  Entry e;
  while (true) {
    s = reader.Next(&e);
    if (!s.ok()) return Report(archive, s);
    if (e.end) break;
    if (e.info) continue;
    const std::string name = e.header.Name();
    if (!SafeName(name)) return Fail("member name \"" + name + "\" cannot be a file name here");
    const std::string path = dir + "/" + name;
    PosixSink sink(path, false);
    if (!sink.ok()) return Fail("cannot create " + path);
    s = reader.Extract(sink);
    if (!s.ok()) return Report(archive, s);
    if (!sink.Close(false)) return Fail("cannot write " + path);
    struct timeval tv[2] = {};
    tv[0].tv_sec = tv[1].tv_sec = UnixTime(e.header.date, e.header.time);
    ::utimes(path.c_str(), tv);  // a stamp that cannot be set leaves the file as written
  }
  return kExitOk;
}

int Comment(const std::string& archive, const std::string& text) {
  PosixFile file(archive);
  if (!file.ok()) return Fail("cannot open " + archive);
  ArchiveReader reader(file);
  Replacement out(archive);
  if (!out.ok()) return Fail("cannot create a new file beside " + archive);
  ArchiveWriter writer(out.sink());
  Entry e;
  while (true) {
    Status s = reader.Next(&e);
    if (!s.ok()) return Report(archive, s);
    if (e.end) break;
    s = writer.CopyEntry(reader);
    if (!s.ok()) return Report(archive, s);
  }
  Comments comments;
  Status s = reader.ReadComments(&comments);
  if (!s.ok()) return Report(archive, s);
  if (!comments.SetArchiveComment(text)) return Fail("a comment holds at most 32 characters");
  s = writer.Finish(comments);
  if (!s.ok()) return Report(archive, s);
  std::string err = out.Commit();
  if (!err.empty()) return Fail(err);
  return kExitOk;
}

int Sizes(const std::string& path) {
  PosixSource source(path);
  if (!source.ok()) return Fail("cannot read " + path);
  MethodSizes sizes;
  Status s = SizeMethods(source, &sizes, true);
  if (!s.ok()) return Fail(path + ": " + s.Message());
  for (int m = 2; m <= 9; ++m) std::printf("%d %llu\n", m, static_cast<unsigned long long>(sizes.size[m]));
  std::printf("best %d\n", SmallestMethod(sizes));
  return kExitOk;
}

int Main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "create") return Create(argc - 2, argv + 2);
  if (command == "list" && argc == 3) return List(argv[2]);
  if (command == "test" && argc == 3) return Test(argv[2]);
  if (command == "extract" && argc == 4) return Extract(argv[2], argv[3]);
  if (command == "comment" && argc == 4) return Comment(argv[2], argv[3]);
  if (command == "sizes" && argc == 3) return Sizes(argv[2]);
  return Usage();
}

}  // namespace
}  // namespace arcfmt

int main(int argc, char** argv) { return arcfmt::Main(argc, argv); }
