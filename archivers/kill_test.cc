// The archivers killed (SIGKILL) at every call they make to the machine,
// one run per call: at every instant the old or the new archive is whole
// under its name, DOS sees no other file, and the leftovers of killed runs
// go with the next change in the directory.
//
// The runner forks; the child runs the job on the test machine seen through
// a wrapper that kills the process at its N-th call.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "archivers/test_support.h"
#include "machine/fault_dos.h"

namespace archivers {
namespace {

using testing_support::HostNames;
using testing_support::ListArchive;
using testing_support::Listed;
using testing_support::MakeArchive;
using testing_support::Lines;
using testing_support::Made;
using testing_support::Operation;

/// Kills the process at its at-th call of a file, directory or replace service.
class KillingDos : public machine::DosWrapper {
 public:
  KillingDos(machine::Dos& target, int at) : DosWrapper(target), at_(at) {}

  using Word = machine::Word;
  machine::DosError Create(std::string_view p, Word a, Word* h) override { return Tick(), DosWrapper::Create(p, a, h); }
  machine::DosError Open(std::string_view p, machine::Byte m, Word* h) override { return Tick(), DosWrapper::Open(p, m, h); }
  machine::DosError Close(Word h) override { return Tick(), DosWrapper::Close(h); }
  machine::DosError Read(Word h, void* b, Word c, Word* d) override { return Tick(), DosWrapper::Read(h, b, c, d); }
  machine::DosError Write(Word h, const void* b, Word c, Word* d) override { return Tick(), DosWrapper::Write(h, b, c, d); }
  machine::DosError Seek(Word h, machine::Byte o, std::int32_t off, machine::DWord* p) override {
    return Tick(), DosWrapper::Seek(h, o, off, p);
  }
  machine::DosError Delete(std::string_view p) override { return Tick(), DosWrapper::Delete(p); }
  machine::DosError Rename(std::string_view f, std::string_view t) override { return Tick(), DosWrapper::Rename(f, t); }
  machine::DosError GetAttributes(std::string_view p, Word* a) override { return Tick(), DosWrapper::GetAttributes(p, a); }
  machine::DosError SetAttributes(std::string_view p, Word a) override { return Tick(), DosWrapper::SetAttributes(p, a); }
  machine::DosError GetStamp(Word h, machine::DosStamp* s) override { return Tick(), DosWrapper::GetStamp(h, s); }
  machine::DosError SetStamp(Word h, machine::DosStamp s) override { return Tick(), DosWrapper::SetStamp(h, s); }
  machine::DosError FindFirst(std::string_view p, Word a, machine::SearchRecord* r) override {
    return Tick(), DosWrapper::FindFirst(p, a, r);
  }
  machine::DosError FindNext(machine::SearchRecord* r) override { return Tick(), DosWrapper::FindNext(r); }
  machine::DosError Commit(Word h) override { return Tick(), DosWrapper::Commit(h); }
  machine::DosError ReplaceBegin(std::string_view p, Word* h) override { return Tick(), DosWrapper::ReplaceBegin(p, h); }
  machine::DosError ReplaceCommit(Word h) override { return Tick(), DosWrapper::ReplaceCommit(h); }
  machine::DosError ReplaceAbandon(Word h) override { return Tick(), DosWrapper::ReplaceAbandon(h); }

 private:
  void Tick() {
    if (++count_ == at_) raise(SIGKILL);
  }
  int at_;
  int count_ = 0;
};

const std::vector<Made> kOld = {{"A.TXT", Lines(300, "a")}, {"B.TXT", Lines(200, "b")}, {"C.TXT", Lines(100, "c")}};

class KillTest : public testing_support::ArchiverFixture {
 protected:
  /// Runs op in a child killed at its at-th call; true when the kill came.
  bool RunKilled(const Operation& op, int at, int* status) {
    Request request;
    std::string error;
    EXPECT_TRUE(ParseRequest(op.role, op.tail, &request, &error));
    std::string input = tm_.temp().Join("stdin.txt");
    testkit::WriteHostFile(input, op.input);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, 1);
      dup2(quiet, 2);
      int in = open(input.c_str(), O_RDONLY);
      dup2(in, 0);
      KillingDos dos(tm_.host(), at);
      JobContext ctx{dos, "PKPAK.EXE"};
      _exit(RunJob(ctx, request).status);
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    if (WIFSIGNALED(wait_status)) {
      EXPECT_EQ(WTERMSIG(wait_status), SIGKILL);
      return true;
    }
    *status = WEXITSTATUS(wait_status);
    return false;
  }

  /// The names DOS sees in C:\ARCS.
  std::vector<std::string> DosNames() {
    std::vector<std::string> names;
    machine::SearchRecord rec;
    for (machine::Word e = tm_.host().FindFirst("C:\\ARCS\\*.*", machine::kAttrHidden | machine::kAttrSystem, &rec);
         e == machine::kOk; e = tm_.host().FindNext(&rec)) {
      names.push_back(rec.name);
    }
    return names;
  }

  /// True when archive is the old one or a whole new one with the members.
  bool OldOrNew(const std::string& archive, const std::vector<std::string>& members) {
    if (archive == old_) return true;
    bool ok = false;
    std::vector<std::string> names;
    for (const Listed& l : ListArchive(archive, &ok)) names.push_back(l.name);
    return ok && names == members;
  }

  std::string old_ = MakeArchive(kOld);
};

TEST_F(KillTest, KilledAtEveryCallTheOldOrTheNewArchiveIsWhole) {
  const Operation kOperations[] = {
      {"add", Role::kPacker, "-a C:\\ARCS\\X.ARC C:\\SRC\\*.*", "", {"A.TXT", "B.TXT", "C.TXT", "D.TXT"}},
      {"delete", Role::kPacker, "-d C:\\ARCS\\X.ARC B.*", "", {"A.TXT", "C.TXT"}},
      {"comment", Role::kPacker, "-x C:\\ARCS\\X.ARC", "killed or not\r\n", {"A.TXT", "B.TXT", "C.TXT"}},
  };
  Put("SRC/B.TXT", Lines(250, "new b"));
  Put("SRC/D.TXT", Lines(150, "d"));
  for (const Operation& op : kOperations) {
    int status = -1;
    int at = 1;
    for (; at < 100000; ++at) {
      Put("ARCS/X.ARC", old_);
      if (!RunKilled(op, at, &status)) break;
      ASSERT_TRUE(OldOrNew(Get("ARCS/X.ARC"), op.members_after)) << op.name << " killed at call " << at;
      ASSERT_EQ(DosNames(), std::vector<std::string>{"X.ARC"}) << op.name << " killed at call " << at;
    }
    EXPECT_EQ(status, kExitDone) << op.name;
    EXPECT_GT(at, 5) << op.name;
    EXPECT_TRUE(OldOrNew(Get("ARCS/X.ARC"), op.members_after)) << op.name;
    EXPECT_NE(Get("ARCS/X.ARC"), old_) << op.name;
    // The run that was not killed made a change in the directory: no leftover stays.
    EXPECT_EQ(HostNames(tm_.DrivePath('C', "ARCS")), std::vector<std::string>{"X.ARC"}) << op.name;
  }
}

TEST_F(KillTest, KilledAtEveryCallAnUnpackLeavesTheArchiveAndOnlyWholeOrRemovableFiles) {
  const Operation op{"unpack", Role::kUnpacker, "-r C:\\ARCS\\X.ARC \\OUT", "", {}};
  Put("ARCS/X.ARC", old_);
  int status = -1;
  for (int at = 1; at < 100000; ++at) {
    std::filesystem::remove_all(tm_.DrivePath('C', "OUT"));
    std::filesystem::create_directories(tm_.DrivePath('C', "OUT"));
    if (!RunKilled(op, at, &status)) break;
    ASSERT_EQ(Get("ARCS/X.ARC"), old_) << "killed at call " << at;
  }
  EXPECT_EQ(status, kExitDone);
  for (const Made& m : kOld) EXPECT_EQ(Get("OUT/" + m.name), m.data);
}

}  // namespace
}  // namespace archivers
