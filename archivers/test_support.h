// Shared by the archivers' tests: archives built in memory, and a job run on
// a test machine with its output captured.
#ifndef ARCSWEEP_ARCHIVERS_TEST_SUPPORT_H_
#define ARCSWEEP_ARCHIVERS_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "arcfmt/archive/reader.h"
#include "arcfmt/archive/writer.h"
#include "archivers/disk_error.h"
#include "archivers/jobs.h"
#include "archivers/request.h"
#include "tests/testkit/test_machine.h"

namespace archivers {
namespace testing_support {

/// n numbered lines of text that start with word.
inline std::string Lines(int n, const std::string& word) {
  std::string s;
  for (int i = 0; i < n; ++i) s += word + " " + std::to_string(i) + " of the quick brown fox\r\n";
  return s;
}

/// One operation of an archiver over a test archive, and the members the
/// archive must hold when it succeeded.
struct Operation {
  const char* name;
  Role role;
  const char* tail;
  const char* input;
  std::vector<std::string> members_after;
};

/// One member of an archive made for a test.
struct Made {
  std::string name;
  std::string data;
  int method = arcfmt::kBest;
  std::uint16_t date = 0x1584;  // 1990-12-04
  std::uint16_t time = 0x9000;  // 18:00
};

inline std::string MakeArchive(const std::vector<Made>& members, const arcfmt::Comments& comments = {}) {
  arcfmt::VectorSink sink;
  arcfmt::ArchiveWriter writer(sink);
  for (const Made& m : members) {
    arcfmt::MemorySource data(reinterpret_cast<const std::uint8_t*>(m.data.data()), m.data.size());
    arcfmt::Status s = writer.AddMember(arcfmt::MemberInfo{m.name, m.date, m.time}, data, m.method);
    EXPECT_TRUE(s.ok()) << s.Message();
  }
  EXPECT_TRUE(writer.Finish(comments).ok());
  return std::string(sink.bytes.begin(), sink.bytes.end());
}

/// The file offsets of the entries of archive (the end entry's last).
inline std::vector<std::uint64_t> EntryOffsets(const std::string& archive) {
  arcfmt::MemoryFile file(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size());
  arcfmt::ArchiveReader reader(file);
  std::vector<std::uint64_t> offsets;
  arcfmt::Entry entry;
  while (reader.Next(&entry).ok()) {
    offsets.push_back(entry.offset);
    if (entry.end) break;
  }
  return offsets;
}

/// Overwrites the name field of entry number index with name (NUL-padded).
inline void RenameEntry(std::string* archive, int index, const std::string& name) {
  std::uint64_t at = EntryOffsets(*archive)[index] + 2;
  for (std::size_t i = 0; i < arcfmt::kNameField; ++i) (*archive)[at + i] = i < name.size() ? name[i] : '\0';
}

/// The members of archive as name, method, data; ok is false when it does not test clean.
struct Listed {
  std::string name;
  int method = 0;
  std::string data;
  std::uint16_t date = 0, time = 0;
  friend bool operator==(const Listed&, const Listed&) = default;
};
inline std::vector<Listed> ListArchive(const std::string& archive, bool* ok, arcfmt::Comments* comments = nullptr) {
  arcfmt::MemoryFile file(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size());
  arcfmt::ArchiveReader reader(file);
  std::vector<Listed> out;
  *ok = false;
  while (true) {
    arcfmt::Entry entry;
    if (!reader.Next(&entry).ok()) return out;
    if (entry.end) break;
    if (entry.info) continue;
    arcfmt::VectorSink data;
    if (!reader.Extract(data).ok()) return out;
    out.push_back(Listed{entry.header.Name(), entry.header.method, std::string(data.bytes.begin(), data.bytes.end()),
                         entry.header.date, entry.header.time});
  }
  arcfmt::Comments c;
  if (!reader.ReadComments(&c).ok()) return out;
  if (comments) *comments = c;
  *ok = true;
  return out;
}

/// The names in a host directory, sorted (dot files too).
inline std::vector<std::string> HostNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

/// A test machine with C:\ARCS, C:\SRC and C:\OUT, and a job run on it.
class Scene {
 public:
  Scene() {
    std::filesystem::create_directories(tm_.DrivePath('C', "ARCS"));
    std::filesystem::create_directories(tm_.DrivePath('C', "SRC"));
    std::filesystem::create_directories(tm_.DrivePath('C', "OUT"));
  }

  /// Runs the command tail as the archiver of role on machine (the test machine when null).
  JobEnd Run(Role role, std::string_view tail, machine::Dos* machine = nullptr, std::string_view input = "") {
    Request request;
    std::string error;
    EXPECT_TRUE(ParseRequest(role, tail, &request, &error)) << tail << ": " << error;
    JobContext ctx{machine ? *machine : static_cast<machine::Dos&>(tm_.dos()),
                   role == Role::kPacker ? "PKPAK.EXE" : "PKUNPAK.EXE"};
    WatchForDiskErrors(ctx.dos);
    int saved_stdin = -1;
    if (request.verb == Verb::kComment) {
      std::string file = tm_.temp().Join("stdin.txt");
      testkit::WriteHostFile(file, input);
      saved_stdin = dup(0);
      std::FILE* in = std::fopen(file.c_str(), "rb");
      dup2(fileno(in), 0);
      std::fclose(in);
    }
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    JobEnd end = RunJob(ctx, request);
    out_ = ::testing::internal::GetCapturedStdout();
    err_ = ::testing::internal::GetCapturedStderr();
    if (saved_stdin >= 0) {
      dup2(saved_stdin, 0);
      close(saved_stdin);
    }
    return end;
  }
  JobEnd Pack(std::string_view tail, std::string_view input = "") { return Run(Role::kPacker, tail, nullptr, input); }
  JobEnd Unpack(std::string_view tail) { return Run(Role::kUnpacker, tail); }

  void Put(std::string_view relative, const std::string& content) { tm_.WriteFile('C', relative, content); }
  std::string Get(std::string_view relative) { return tm_.ReadFile('C', relative); }
  bool Exists(std::string_view relative) { return std::filesystem::exists(tm_.DrivePath('C', relative)); }
  std::vector<Listed> List(std::string_view relative, bool* ok, arcfmt::Comments* comments = nullptr) {
    return ListArchive(Get(relative), ok, comments);
  }

  testkit::TestMachine tm_;
  std::string out_, err_;
};

class ArchiverFixture : public ::testing::Test, public Scene {};

}  // namespace testing_support
}  // namespace archivers

#endif  // ARCSWEEP_ARCHIVERS_TEST_SUPPORT_H_
