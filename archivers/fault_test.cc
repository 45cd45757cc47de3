// Every call of the archivers that writes, flushes, renames, reads or looks
// at attributes, made to fail in turn through the machine's seam: the old
// archive stays byte for byte, or the new one is whole; no stray file stays.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "archivers/test_support.h"
#include "machine/fault_dos.h"
#include "machine/host_errno.h"
#include "machine/host_dos.h"
#include "machine/identity_text.h"

namespace archivers {
namespace {

using machine::Call;
using testing_support::HostNames;
using testing_support::ListArchive;
using testing_support::Listed;
using testing_support::MakeArchive;
using testing_support::Lines;
using testing_support::Made;
using testing_support::Operation;

const Operation kOperations[] = {
    {"add", Role::kPacker, "-a C:\\ARCS\\X.ARC C:\\SRC\\*.*", "", {"A.TXT", "B.TXT", "C.TXT", "D.TXT"}},
    {"delete", Role::kPacker, "-d C:\\ARCS\\X.ARC   B.*", "", {"A.TXT", "C.TXT"}},
    {"comment", Role::kPacker, "-x C:\\ARCS\\X.ARC", "a new comment\r\n", {"A.TXT", "B.TXT", "C.TXT"}},
    {"unpack", Role::kUnpacker, "-r C:\\ARCS\\X.ARC \\OUT", "", {"A.TXT", "B.TXT", "C.TXT"}},
};

const std::vector<Made> kOld = {{"A.TXT", Lines(300, "a")}, {"B.TXT", Lines(200, "b")}, {"C.TXT", Lines(100, "c")}};

class FaultScene : public testing_support::Scene {
 public:
  void SetUpFiles() {
    arcfmt::Comments comments;
    comments.SetArchiveComment("old comment");
    old_ = MakeArchive(kOld, comments);
    Put("ARCS/X.ARC", old_);
    Put("SRC/B.TXT", Lines(250, "new b"));
    Put("SRC/D.TXT", Lines(150, "d"));
  }

  /// Judges the outcome of op after a run that ended with end.
  void Judge(const Operation& op, const JobEnd& end, const std::string& what) {
    std::string archive = Get("ARCS/X.ARC");
    EXPECT_EQ(HostNames(tm_.DrivePath('C', "ARCS")), std::vector<std::string>{"X.ARC"}) << what;
    if (op.role == Role::kUnpacker) {
      EXPECT_EQ(archive, old_) << what;
      std::vector<std::string> out = HostNames(tm_.DrivePath('C', "OUT"));
      for (const std::string& name : out) {
        bool whole = false;
        for (const Made& m : kOld) whole |= m.name == name && Get("OUT/" + name) == m.data;
        EXPECT_TRUE(whole) << what << ": " << name << " is not a whole member";
      }
      if (end.status == kExitDone) {
        EXPECT_EQ(out, op.members_after) << what;
      }
      return;
    }
    if (end.status != kExitDone) {
      EXPECT_EQ(archive, old_) << what << ": " << err_;
      return;
    }
    bool ok = false;
    std::vector<Listed> now = ListArchive(archive, &ok);
    EXPECT_TRUE(ok) << what;
    std::vector<std::string> names;
    for (const Listed& l : now) names.push_back(l.name);
    EXPECT_EQ(names, op.members_after) << what;
  }

  std::string old_;
};


TEST(FaultTest, EveryCallFailingInTurnLosesNothing) {
  const Call kCalls[] = {Call::kWrite, Call::kCommit, Call::kReplaceBegin, Call::kReplaceCommit,
                         Call::kReplaceAbandon, Call::kSetAttributes, Call::kGetAttributes, Call::kSetStamp,
                         Call::kGetStamp, Call::kCreate, Call::kCreateNew, Call::kOpen, Call::kClose, Call::kRead,
                         Call::kSeek, Call::kDelete, Call::kFindFirst, Call::kFindNext, Call::kGetHostIdentity};
  for (const Operation& op : kOperations) {
    // A clean run counts the calls; then each of them fails once, in turn.
    std::array<int, static_cast<int>(Call::kCount)> counts{};
    {
      FaultScene clean;
      clean.SetUpFiles();
      JobEnd end = clean.Run(op.role, op.tail, nullptr, op.input);
      ASSERT_EQ(end.status, kExitDone) << op.name << ": " << clean.err_;
      clean.Judge(op, end, std::string(op.name) + " clean");
      for (Call c : kCalls) counts[static_cast<int>(c)] = clean.tm_.dos().Count(c);
    }
    int runs = 0;
    for (Call c : kCalls) {
      for (int k = 0; k < counts[static_cast<int>(c)]; ++k) {
        ++runs;
        for (bool critical : {false, true}) {
          FaultScene run;
          run.SetUpFiles();
          if (critical) {
            run.tm_.dos().FailCritical(c, machine::kGeneralFailure, k);
          } else {
            run.tm_.dos().Fail(c, machine::kAccessDenied, k);
          }
          JobEnd end = run.Run(op.role, op.tail, nullptr, op.input);
          run.Judge(op, end,
                    std::string(op.name) + ": call " + std::to_string(static_cast<int>(c)) + " #" + std::to_string(k) +
                        (critical ? " critical" : ""));
        }
      }
    }
    // Every writer, reader and the rename were among the calls that failed.
    EXPECT_GT(counts[static_cast<int>(Call::kWrite)], 0) << op.name;
    EXPECT_GT(counts[static_cast<int>(Call::kRead)], 0) << op.name;
    if (op.role == Role::kPacker) {
      EXPECT_EQ(counts[static_cast<int>(Call::kReplaceCommit)], 1) << op.name;
      EXPECT_EQ(counts[static_cast<int>(Call::kCommit)], 1) << op.name;
      EXPECT_GT(counts[static_cast<int>(Call::kGetHostIdentity)], 0) << op.name;
    }
    std::printf("%s: %d calls failed in turn\n", op.name, runs);
  }
}

TEST(FaultTest, AFullDiskAtEveryRoomLosesNothing) {
  for (const Operation& op : kOperations) {
    for (machine::DWord room = 0; room <= 40000; room += room < 64 ? 1 : 997) {
      FaultScene run;
      run.SetUpFiles();
      run.tm_.dos().SetDiskRoom(room);
      JobEnd end = run.Run(op.role, op.tail, nullptr, op.input);
      run.Judge(op, end, std::string(op.name) + ": room " + std::to_string(room));
      if (end.status != kExitDone) {
        EXPECT_NE(run.err_.find("disk full"), std::string::npos) << op.name << run.err_;
      }
    }
  }
}

TEST(FaultTest, EachHostErrorGivesItsOutcome) {
  struct Case {
    int err;         // what the host said
    Call call;       // to which service
    const char* op;  // of which operation (kOperations)
    int status;
    const char* says;
  };
  const Case cases[] = {
      {ENOSPC, Call::kReplaceBegin, "delete", kExitFailed, "disk full"},  // no inode for the new archive
      {EDQUOT, Call::kReplaceBegin, "comment", kExitFailed, "disk full"},
      {ENOSPC, Call::kReplaceCommit, "add", kExitFailed, "disk full"},
      {ENOSPC, Call::kCreateNew, "unpack", kExitFailed, "disk full"},  // no inode for a member
      {EACCES, Call::kReplaceBegin, "delete", kExitRefused, "cannot be replaced"},
      {EPERM, Call::kCreateNew, "unpack", kExitFailed, "access denied"},
      {EMFILE, Call::kReplaceBegin, "delete", kExitFailed, "too many open files"},
      {ENFILE, Call::kCreateNew, "unpack", kExitFailed, "too many open files"},
      {EROFS, Call::kReplaceBegin, "comment", kExitFailed, "disk error: write-protected"},
      {EIO, Call::kCreateNew, "unpack", kExitFailed, "disk error: I/O error"},
  };
  for (const Case& c : cases) {
    const Operation* op = nullptr;
    for (const Operation& o : kOperations) {
      if (std::string_view(o.name) == c.op) op = &o;
    }
    ASSERT_NE(op, nullptr) << c.op;
    const std::string what = std::string(c.op) + ": errno " + std::to_string(c.err);
    FaultScene run;
    run.SetUpFiles();
    const machine::DosError code = machine::DosErrorOf(c.err, machine::kFileNotFound);
    if (machine::IsCritical(code)) {
      run.tm_.dos().FailCritical(c.call, machine::CriticalOf(code));
    } else {
      run.tm_.dos().Fail(c.call, code);
    }
    JobEnd end = run.Run(op->role, op->tail, nullptr, op->input);
    EXPECT_EQ(end.status, c.status) << what << ": " << run.err_;
    EXPECT_NE(run.err_.find(c.says), std::string::npos) << what << ": " << run.err_;
    run.Judge(*op, end, what);
  }
}

/// Another program writes the archive in place just before the archiver's
/// call of the replace service: it adds bytes after the end entry, so that
/// the old entries still read where the test found them.
class ChangingDos : public machine::DosWrapper {
 public:
  ChangingDos(machine::Dos& target, std::string host, Call at) : DosWrapper(target), host_(std::move(host)), at_(at) {}
  machine::DosError ReplaceBegin(std::string_view p, machine::Word* h) override {
    if (at_ == Call::kReplaceBegin) Change();
    return DosWrapper::ReplaceBegin(p, h);
  }
  machine::DosError ReplaceCommit(machine::Word h) override {
    if (at_ == Call::kReplaceCommit) Change();
    return DosWrapper::ReplaceCommit(h);
  }
  /// -a reads the stamps of its files after the test of the archive, before the rewrite.
  machine::DosError GetStamp(machine::Word h, machine::DosStamp* stamp) override {
    if (at_ == Call::kGetStamp) {
      at_ = Call::kCount;  // at the first only
      Change();
    }
    return DosWrapper::GetStamp(h, stamp);
  }
  static inline const std::string kAdded = "another program's bytes";

 private:
  void Change() { testkit::WriteHostFile(host_, testkit::ReadHostFile(host_) + kAdded); }
  std::string host_;
  Call at_;
};

TEST(FaultTest, AnArchiveChangedByAnotherProgramWhileBeingRewrittenIsLeftAsThatProgramMadeIt) {
  for (const Operation& op : kOperations) {
    if (op.role != Role::kPacker) continue;
    // After the test of the old archive, and after the replace began.
    for (Call at : {Call::kReplaceBegin, Call::kReplaceCommit}) {
      FaultScene run;
      run.SetUpFiles();
      ChangingDos changing(run.tm_.dos(), run.tm_.DrivePath('C', "ARCS/X.ARC"), at);
      JobEnd end = run.Run(op.role, op.tail, &changing, op.input);
      const std::string what = std::string(op.name) + (at == Call::kReplaceBegin ? " before" : " during") + " the replace";
      EXPECT_EQ(end.status, kExitFailed) << what;
      EXPECT_TRUE(run.Get("ARCS/X.ARC") == run.old_ + ChangingDos::kAdded) << what;
      EXPECT_EQ(HostNames(run.tm_.DrivePath('C', "ARCS")), std::vector<std::string>{"X.ARC"}) << what;
      EXPECT_NE(run.err_.find("changed by another program"), std::string::npos) << what << ": " << run.err_;
    }
  }
  // A re-pack that would give the same bytes writes nothing, and says
  // whose change it left in place.
  {
    FaultScene run;
    run.SetUpFiles();
    ASSERT_EQ(run.Run(Role::kUnpacker, "-r C:\\ARCS\\X.ARC \\OUT").status, kExitDone) << run.err_;
    ChangingDos changing(run.tm_.dos(), run.tm_.DrivePath('C', "ARCS/X.ARC"), Call::kGetStamp);
    JobEnd end = run.Run(Role::kPacker, "-a C:\\ARCS\\X.ARC C:\\OUT\\*.*", &changing);
    EXPECT_EQ(end.status, kExitFailed);
    EXPECT_EQ(run.tm_.dos().Count(Call::kReplaceBegin), 0);
    EXPECT_TRUE(run.Get("ARCS/X.ARC") == run.old_ + ChangingDos::kAdded);
    EXPECT_NE(run.err_.find("changed by another program"), std::string::npos) << run.err_;
  }
  // An archive -a made itself is removed when the job fails, but not once
  // another program has written it.
  FaultScene run;
  run.SetUpFiles();
  ChangingDos changing(run.tm_.dos(), run.tm_.DrivePath('C', "ARCS/NEW.ARC"), Call::kReplaceCommit);
  JobEnd end = run.Run(Role::kPacker, "-a C:\\ARCS\\NEW.ARC C:\\SRC\\*.*", &changing);
  EXPECT_EQ(end.status, kExitFailed);
  EXPECT_TRUE(run.Exists("ARCS/NEW.ARC"));
  if (run.Exists("ARCS/NEW.ARC")) {
    EXPECT_EQ(run.Get("ARCS/NEW.ARC"), std::string("\x1a\0", 2) + ChangingDos::kAdded);
  }
}

/// Opening the archive for writing makes the host file anew under its name,
/// as an overlay file system copies a file of a lower layer up.
class CopyingUpDos : public machine::DosWrapper {
 public:
  CopyingUpDos(machine::Dos& target, std::string host) : DosWrapper(target), host_(std::move(host)) {}
  machine::DosError Open(std::string_view p, machine::Byte mode, machine::Word* h) override {
    if (mode == machine::kOpenReadWrite && !copied_) {
      copied_ = true;
      std::filesystem::copy_file(host_, host_ + ".up");
      std::filesystem::rename(host_ + ".up", host_);
    }
    return DosWrapper::Open(p, mode, h);
  }

 private:
  std::string host_;
  bool copied_ = false;
};

TEST(FaultTest, AnArchiveTheHostMakesAnewWhenOpenedForWritingIsRewritten) {
  for (const Operation& op : kOperations) {
    if (op.role != Role::kPacker) continue;
    FaultScene run;
    run.SetUpFiles();
    CopyingUpDos copying(run.tm_.dos(), run.tm_.DrivePath('C', "ARCS/X.ARC"));
    JobEnd end = run.Run(op.role, op.tail, &copying, op.input);
    EXPECT_EQ(end.status, kExitDone) << op.name << ": " << run.err_;
    run.Judge(op, end, op.name);
  }
}


/// Lets another program act once at one step of a packer's -a: at its
/// opening of the archive for writing, at the start of the replace, or just
/// before the commit.
class StepDos : public machine::DosWrapper {
 public:
  StepDos(machine::Dos& target, Call at, std::function<void()> act)
      : DosWrapper(target), at_(at), act_(std::move(act)) {}
  machine::DosError Open(std::string_view p, machine::Byte mode, machine::Word* h) override {
    machine::DosError err = DosWrapper::Open(p, mode, h);
    if (at_ == Call::kOpen && mode == machine::kOpenReadWrite) Act();
    return err;
  }
  machine::DosError ReplaceBegin(std::string_view p, machine::Word* h) override {
    if (at_ == Call::kReplaceBegin) Act();
    return DosWrapper::ReplaceBegin(p, h);
  }
  machine::DosError ReplaceCommit(machine::Word h) override {
    if (at_ == Call::kReplaceCommit) Act();
    return DosWrapper::ReplaceCommit(h);
  }
  void Act() {
    if (act_) std::exchange(act_, nullptr)();
  }

 private:
  Call at_;
  std::function<void()> act_;
};

// A caller (kelmor, after its unpack) checked the archive and names it to
// -a; another program changes it at each step from that check to the
// commit. The members to pack hold the one that program deletes, so a
// commit over its change would put the member back.
TEST(FaultTest, AChangeAfterTheCallersCheckIsNeverPackedOver) {
  struct Interloper {
    const char* what;
    bool deletes;  // another program's -d of A.TXT; else the same bytes written again, the time put back
  };
  const Interloper interlopers[] = {{"another program's -d", true}, {"a rewrite in place", false}};
  struct Step {
    Call at;  // Call::kCount: before the packer starts
    const char* what;
  };
  const Step steps[] = {{Call::kCount, "before the packer starts"},
                        {Call::kOpen, "once it opened the archive"},
                        {Call::kReplaceBegin, "at the start of the replace"},
                        {Call::kReplaceCommit, "just before the commit"}};
  for (const Interloper& other : interlopers) {
    for (const auto& [step, when] : steps) {
      const std::string what = std::string(other.what) + " " + when;
      FaultScene run;
      run.SetUpFiles();
      for (const Made& m : kOld) run.Put("SRC/" + m.name, m.data);
      const std::string host = run.tm_.DrivePath('C', "ARCS/X.ARC");
      machine::HostIdentity checked;
      ASSERT_EQ(run.tm_.dos().GetHostIdentity("C:\\ARCS\\X.ARC", &checked), machine::kOk);

      std::string error;
      machine::BootConfig config = run.tm_.config();
      config.host_env.push_back(std::string(machine::kArchiveIdentityVariable) + "=" + machine::IdentityText(checked));
      std::unique_ptr<machine::HostDos> packer = machine::HostDos::Boot(config, &error);
      ASSERT_TRUE(packer) << error;
      std::unique_ptr<machine::HostDos> elsewhere = machine::HostDos::Boot(run.tm_.config(), &error);
      ASSERT_TRUE(elsewhere) << error;
      JobEnd second{kExitFailed};
      std::string written;
      StepDos dos(*packer, step, [&] {
        if (other.deletes) {
          Request request;
          std::string why;
          ASSERT_TRUE(ParseRequest(Role::kPacker, "-d C:\\ARCS\\X.ARC A.TXT", &request, &why)) << why;
          JobContext ctx{*elsewhere, "PKPAK.EXE"};
          second = RunJob(ctx, request);
        } else {
          struct stat st;
          ASSERT_EQ(stat(host.c_str(), &st), 0);
          testkit::WriteHostFile(host, testkit::ReadHostFile(host));
          const struct timespec times[2] = {st.st_atim, st.st_mtim};
          ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
          second = JobEnd{};
        }
        written = testkit::ReadHostFile(host);
      });
      if (step == Call::kCount) dos.Act();
      JobEnd first = run.Run(Role::kPacker, "-a C:\\ARCS\\X.ARC C:\\SRC\\*.*", &dos);
      // The other program's change stands, whole; the packer refused.
      EXPECT_FALSE(first.status == kExitDone && second.status == kExitDone) << what;
      if (second.status == kExitDone) {
        EXPECT_EQ(first.status, kExitFailed) << what;
        EXPECT_NE(run.err_.find("changed by another program"), std::string::npos) << what << ": " << run.err_;
        EXPECT_EQ(run.Get("ARCS/X.ARC"), written) << what;
      }
      EXPECT_EQ(HostNames(run.tm_.DrivePath('C', "ARCS")), std::vector<std::string>{"X.ARC"}) << what;
    }
  }
}

// The identity is taken as given or not at all; without it -a works as ever.
TEST(FaultTest, AnExpectedArchiveThatIsGoneOrNoIdentityIsRefused) {
  struct Case {
    const char* value;
    bool remove;  // the archive is gone before the packer starts
  };
  const Case cases[] = {{"1:2:3", false}, {"1:2:3:4:5:6:7", false}, {"+1:2:3:4:5:6", false}, {"x", false},
                        {nullptr, true}};
  for (const Case& c : cases) {
    FaultScene run;
    run.SetUpFiles();
    machine::HostIdentity checked;
    ASSERT_EQ(run.tm_.dos().GetHostIdentity("C:\\ARCS\\X.ARC", &checked), machine::kOk);
    std::string value = c.value ? c.value : machine::IdentityText(checked);
    SCOPED_TRACE(value);
    if (c.remove) std::filesystem::remove(run.tm_.DrivePath('C', "ARCS/X.ARC"));
    machine::BootConfig config = run.tm_.config();
    config.host_env.push_back(std::string(machine::kArchiveIdentityVariable) + "=" + value);
    std::string error;
    std::unique_ptr<machine::HostDos> packer = machine::HostDos::Boot(config, &error);
    ASSERT_TRUE(packer) << error;
    JobEnd end = run.Run(Role::kPacker, "-a C:\\ARCS\\X.ARC C:\\SRC\\*.*", packer.get());
    EXPECT_EQ(end.status, c.remove ? kExitFailed : kExitRefused) << run.err_;
    if (c.remove) {
      EXPECT_FALSE(run.Exists("ARCS/X.ARC"));
    } else {
      EXPECT_EQ(run.Get("ARCS/X.ARC"), run.old_);
      EXPECT_NE(run.err_.find(machine::kArchiveIdentityVariable), std::string::npos) << run.err_;
    }
  }
}

}  // namespace
}  // namespace archivers
