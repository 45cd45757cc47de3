// The fault sweep: each tool runs in-process over a small collection (three
// archives, one damaged) on the machine seam's failing wrapper, with the
// N-th machine call failing, for every N up to the run's call count, once
// per fault that call can meet, and once with a break raised at the N-th
// call instead. The test machine's Exec plays the archiver in-process, and
// its calls are swept too. After every run: each archive is unchanged or
// correctly processed, its date, time and attributes are its own (or the
// run named what it could not put back), no work file is left (but for
// KELMOR's scratch directory with members in it, or one the run named), and
// the next run works or refuses with its documented message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/dos_attrib.h"
#include "machine/fault_dos.h"
#include "machine/host_dos.h"
#include "tests/testkit/test_machine.h"
#include "tools/programs.h"

namespace tools {
namespace {

namespace fs = std::filesystem;
using machine::Byte;
using machine::Call;
using machine::DosStamp;
using machine::DWord;
using machine::Word;

/// Thrown when a run makes far more calls than its clean run: a loop that
/// does not end.
struct Runaway {};

// --- The machine in front of the fault wrapper ---------------------------------

/// Counts every service that can fail, and at the chosen call raises the
/// break (INT 1Bh, as the host's SIGINT does) or lets a write meet a full
/// disk (success with nothing written, as DOS reports it).
class SweepDos : public machine::DosWrapper {
 public:
  enum class Act { kNone, kBreak, kDiskFull };

  explicit SweepDos(Dos& target) : DosWrapper(target) {}

  void Arm(Act act, int at) {
    act_ = act;
    at_ = at;
  }
  void set_limit(int calls) { limit_ = calls; }
  int calls() const { return calls_; }
  int writes() const { return writes_; }
  int breaks() const { return breaks_; }

  machine::DosError Create(std::string_view p, Word a, Word* h) override { return Tick(), DosWrapper::Create(p, a, h); }
  machine::DosError Open(std::string_view p, Byte m, Word* h) override { return Tick(), DosWrapper::Open(p, m, h); }
  machine::DosError Close(Word h) override { return Tick(), DosWrapper::Close(h); }
  machine::DosError Read(Word h, void* b, Word c, Word* d) override { return Tick(), DosWrapper::Read(h, b, c, d); }
  machine::DosError Write(Word h, const void* b, Word c, Word* d) override {
    Tick();
    if (act_ == Act::kDiskFull && writes_++ == at_ && c != 0) {
      *d = 0;
      return machine::kOk;
    }
    return DosWrapper::Write(h, b, c, d);
  }
  machine::DosError Seek(Word h, Byte o, std::int32_t off, DWord* p) override { return Tick(), DosWrapper::Seek(h, o, off, p); }
  machine::DosError Delete(std::string_view p) override { return Tick(), DosWrapper::Delete(p); }
  machine::DosError Rename(std::string_view f, std::string_view t) override { return Tick(), DosWrapper::Rename(f, t); }
  machine::DosError GetAttributes(std::string_view p, Word* a) override { return Tick(), DosWrapper::GetAttributes(p, a); }
  machine::DosError SetAttributes(std::string_view p, Word a) override { return Tick(), DosWrapper::SetAttributes(p, a); }
  machine::DosError GetStamp(Word h, DosStamp* s) override { return Tick(), DosWrapper::GetStamp(h, s); }
  machine::DosError SetStamp(Word h, DosStamp s) override { return Tick(), DosWrapper::SetStamp(h, s); }
  machine::DosError FindFirst(std::string_view p, Word a, machine::SearchRecord* r) override {
    return Tick(), DosWrapper::FindFirst(p, a, r);
  }
  machine::DosError FindNext(machine::SearchRecord* r) override { return Tick(), DosWrapper::FindNext(r); }
  machine::DosError GetCurrentDir(Byte d, std::string* p) override { return Tick(), DosWrapper::GetCurrentDir(d, p); }
  machine::DosError ChangeDir(std::string_view p) override { return Tick(), DosWrapper::ChangeDir(p); }
  machine::DosError MakeDir(std::string_view p) override { return Tick(), DosWrapper::MakeDir(p); }
  machine::DosError RemoveDir(std::string_view p) override { return Tick(), DosWrapper::RemoveDir(p); }
  machine::DosError GetDiskFree(Byte d, machine::DiskFree* i) override { return Tick(), DosWrapper::GetDiskFree(d, i); }
  machine::DosError ResizeMemory(Word s, Word* p) override { return Tick(), DosWrapper::ResizeMemory(s, p); }
  machine::DosError AllocateMemory(Word p, Word* s) override { return Tick(), DosWrapper::AllocateMemory(p, s); }
  machine::DosError FreeMemory(Word s) override { return Tick(), DosWrapper::FreeMemory(s); }
  machine::DosError Exec(std::string_view p, std::string_view t) override { return Tick(), DosWrapper::Exec(p, t); }
  machine::DosError CheckProgram(std::string_view p) override { return Tick(), DosWrapper::CheckProgram(p); }
  machine::DosError HostPath(std::string_view d, std::string* h) override { return Tick(), DosWrapper::HostPath(d, h); }
  machine::DosError GetHostIdentity(std::string_view p, machine::HostIdentity* i) override {
    return Tick(), DosWrapper::GetHostIdentity(p, i);
  }
  machine::DosError HoldEntry(std::string_view p, Word* h) override { return Tick(), DosWrapper::HoldEntry(p, h); }
  machine::DosError ReleaseEntry(Word h) override { return Tick(), DosWrapper::ReleaseEntry(h); }

 private:
  void Tick() {
    if (limit_ > 0 && calls_ > limit_) throw Runaway{};
    if (act_ == Act::kBreak && calls_ == at_) {
      ++breaks_;
      machine::Regs regs;
      target().Interrupt(0x1B, regs);
    }
    ++calls_;
  }

  Act act_ = Act::kNone;
  int at_ = -1;
  int calls_ = 0;
  int writes_ = 0;
  int breaks_ = 0;
  int limit_ = 0;
};

// --- The archivers, played in-process --------------------------------------------

/// Behind the fault wrapper: Exec plays the archiver with calls on the
/// machine in front (so they are swept too). A damaged archive begins with
/// "BAD"; every change an archiver makes is one appended write, so a
/// failing call leaves an archive whole or processed. A break raised while
/// it runs ends it as a terminal's Ctrl-C does (exit word 0100h).
class ArchiverPlayer : public machine::DosWrapper {
 public:
  explicit ArchiverPlayer(Dos& target) : DosWrapper(target) {}
  void set_front(SweepDos* front) { front_ = front; }

  machine::DosError Exec(std::string_view program, std::string_view tail) override {
    Word attr = 0;
    if (machine::DosError e = front_->GetAttributes(program, &attr); e != machine::kOk) return e;
    breaks_at_start_ = front_->breaks();
    exit_word_ = Play(program, tail);
    if (front_->breaks() != breaks_at_start_) exit_word_ = 0x0100;
    return machine::kOk;
  }
  // The played archivers are plain files: any one that is there can start.
  machine::DosError CheckProgram(std::string_view program) override {
    Word attr = 0;
    return target().GetAttributes(program, &attr);
  }
  Word ChildExitWord() override { return exit_word_; }

 private:
  struct Killed {};
  void CheckBreak() {
    if (front_->breaks() != breaks_at_start_) throw Killed{};
  }

  static std::vector<std::string> Words(std::string_view tail) {
    std::vector<std::string> words;
    std::string cur;
    for (char c : tail) {
      if (c == ' ') {
        if (!cur.empty()) words.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    if (!cur.empty()) words.push_back(cur);
    return words;
  }

  bool ReadAll(const std::string& path, std::string* data) {
    Word h = 0;
    Word e = front_->Open(path, machine::kOpenRead, &h);
    CheckBreak();
    if (e != machine::kOk) return false;
    bool ok = true;
    for (;;) {
      char buf[256];
      Word done = 0;
      e = front_->Read(h, buf, sizeof buf, &done);
      CheckBreak();
      if (e != machine::kOk) {
        ok = false;
        break;
      }
      if (done == 0) break;
      data->append(buf, done);
    }
    e = front_->Close(h);
    CheckBreak();
    return ok && e == machine::kOk;
  }

  // One write at the end of the file: all of it or nothing.
  bool Append(const std::string& path, const std::string& text, bool create) {
    Word h = 0;
    Word e = create ? front_->Create(path, 0, &h) : front_->Open(path, machine::kOpenReadWrite, &h);
    CheckBreak();
    if (e != machine::kOk) return false;
    DWord pos = 0;
    e = front_->Seek(h, machine::kSeekEnd, 0, &pos);
    CheckBreak();
    Word done = 0;
    if (e == machine::kOk) {
      e = front_->Write(h, text.data(), static_cast<Word>(text.size()), &done);
      CheckBreak();
    }
    bool ok = e == machine::kOk && done == text.size();
    if (!ok && done != 0) {  // a short write is taken back
      front_->Seek(h, machine::kSeekSet, static_cast<std::int32_t>(pos), &pos);
      front_->Write(h, text.data(), 0, &done);
    }
    Word c = front_->Close(h);
    CheckBreak();
    return ok && c == machine::kOk;
  }

  Word Play(std::string_view program, std::string_view tail) {
    try {
      std::vector<std::string> w = Words(tail);
      std::string input;
      if (program == "C:\\ARCSH") {
        // "/C PROGRAM ARGS < FILE"
        if (w.size() < 2 || w[0] != "/C") return 1;
        Word attr = 0;
        Word e = front_->GetAttributes(w[1], &attr);
        CheckBreak();
        if (e != machine::kOk) return 1;
        std::vector<std::string> rest(w.begin() + 2, w.end());
        if (rest.size() >= 2 && rest[rest.size() - 2] == "<") {
          if (!ReadAll(rest.back(), &input)) return 1;
          rest.resize(rest.size() - 2);
        }
        w = rest;
      }
      if (w.size() < 2) return 2;
      const std::string& archive = w[1];
      std::string data;
      if (!ReadAll(archive, &data)) return 1;
      if (data.rfind("BAD", 0) == 0) return 1;
      if (w[0] == "/T") return 0;
      if (w[0] == "-r" && w.size() == 3) return Append(w[2] + "\\MEMBER.TXT", "member of " + archive, true) ? 0 : 1;
      if (w[0] == "-a" && w.size() == 3) {
        machine::SearchRecord rec;
        Word e = front_->FindFirst(w[2], 0, &rec);
        CheckBreak();
        if (e != machine::kOk) return 1;
        return Append(archive, "+packed", false) ? 0 : 1;
      }
      if (w[0] == "-d") return Append(archive, "+deleted", false) ? 0 : 1;
      if (w[0] == "-x") return Append(archive, "+comment " + input, false) ? 0 : 1;
      return 2;
    } catch (const Killed&) {
      return 0x0100;
    }
  }

  SweepDos* front_ = nullptr;
  Word exit_word_ = 0;
  int breaks_at_start_ = 0;
};

// --- One run and its checks ------------------------------------------------------

struct ToolCase {
  const char* name;
  void (*program)(machine::Dos&);
  std::vector<std::string> args;
  std::string marker;  // what a correct processing appends; "" : the archive stays as it is
  int clean_code;      // the exit code of the run without faults
};

const char* const kArchives[] = {"A1.ARC", "A2.ARC", "A3.ARC"};
const char* const kContent[] = {"archive one", "archive two", "BAD archive"};
const Word kAttr[] = {machine::kAttrArchive, 0, machine::kAttrArchive};
constexpr std::time_t kStamp = 981173106;  // an even second in February 2001

/// One machine fault: a rule for FaultDos, or an act of the SweepDos.
struct Fault {
  Call call = Call::kCount;
  machine::DosError error = machine::kOk;
  int critical = -1;  // >= 0: a critical error with that code
  int skip = 0;
  SweepDos::Act act = SweepDos::Act::kNone;
  int at = 0;
  std::string Describe() const {
    char buf[96];
    if (act == SweepDos::Act::kBreak) {
      std::snprintf(buf, sizeof buf, "break at call %d", at);
    } else if (act == SweepDos::Act::kDiskFull) {
      std::snprintf(buf, sizeof buf, "disk full at write %d", at);
    } else {
      std::snprintf(buf, sizeof buf, "call %d #%d fails with %s%d", static_cast<int>(call), skip,
                    critical >= 0 ? "critical " : "", critical >= 0 ? critical : error);
    }
    return buf;
  }
};

/// The faults each service can meet.
std::vector<std::pair<machine::DosError, int>> FaultsOf(Call call) {
  using namespace machine;
  using P = std::pair<DosError, int>;
  // A plain DOS error, or a critical error (raised through INT 24h) with its code.
  auto D = [](DosError error) { return P{error, -1}; };
  auto C = [](CriticalError code) { return P{kOk, code}; };
  switch (call) {
    case Call::kCreate: return {D(kAccessDenied), D(kTooManyOpenFiles), D(kSharingViolation), C(kWriteProtect)};
    case Call::kOpen: return {D(kAccessDenied), D(kFileNotFound), D(kTooManyOpenFiles), C(kGeneralFailure)};
    // (kSymlinkAtName comes only with a real symlink at the name, which the work-link tests plant.)
    case Call::kCreateNoFollow: return {D(kAccessDenied), D(kTooManyOpenFiles), D(kSharingViolation), C(kWriteProtect)};
    case Call::kOpenNoFollow: return {D(kAccessDenied), D(kFileNotFound), D(kTooManyOpenFiles), C(kGeneralFailure)};
    case Call::kClose: return {C(kGeneralFailure)};
    case Call::kRead: return {C(kGeneralFailure)};
    case Call::kWrite: return {C(kGeneralFailure), C(kWriteProtect)};
    case Call::kSeek: return {C(kGeneralFailure)};
    case Call::kDelete: return {D(kAccessDenied), D(kSharingViolation)};
    case Call::kRename: return {D(kAccessDenied)};
    case Call::kGetAttributes: return {D(kAccessDenied), D(kFileNotFound)};
    case Call::kSetAttributes: return {D(kAccessDenied)};
    case Call::kGetStamp: return {D(kInvalidHandle)};
    case Call::kSetStamp: return {C(kGeneralFailure)};
    case Call::kFindFirst: return {D(kPathNotFound), D(kNoMoreFiles), C(kGeneralFailure)};
    case Call::kFindNext: return {D(kNoMoreFiles)};
    case Call::kGetCurrentDir: return {D(kInvalidDrive)};
    case Call::kChangeDir: return {D(kPathNotFound)};
    case Call::kMakeDir: return {D(kAccessDenied)};
    case Call::kRemoveDir: return {D(kAccessDenied), D(kRemoveCurrentDir)};
    case Call::kGetDiskFree: return {D(kInvalidDrive)};
    case Call::kResizeMemory: return {D(kNotEnoughMemory)};
    case Call::kAllocateMemory: return {D(kNotEnoughMemory)};
    case Call::kFreeMemory: return {D(kInvalidBlock)};
    case Call::kExec: return {D(kFileNotFound), D(kNotEnoughMemory), D(kBadFormat)};
    case Call::kHostPath: return {D(kPathNotFound)};
    case Call::kGetHostIdentity: return {D(kFileNotFound), D(kPathNotFound)};
    case Call::kHoldEntry: return {D(kSharingViolation), D(kAccessDenied), D(kFileNotFound)};
    case Call::kReleaseEntry: return {D(kInvalidHandle)};
    default: return {};
  }
}

/// What one program run left.
struct Outcome {
  int code = -1;
  std::string console;
  std::string errors;  // what it wrote to standard error
  int calls = 0;
  int writes = 0;
  std::array<int, static_cast<int>(Call::kCount)> counts{};
};

class Sweep {
 public:
  explicit Sweep(const ToolCase& tool)
      : tool_(tool), tm_({.args = tool.args, .cwd = "WORK", .dos_path = "C:\\TOOLS"}) {}

  /// Lays out the collection anew: C:\ARCS with the three archives, the
  /// archivers in C:\TOOLS, nothing else.
  void Reset() {
    for (const auto& e : fs::directory_iterator(tm_.DrivePath('C'))) {
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
      fs::remove_all(e.path());
    }
    fs::create_directories(tm_.DrivePath('C', "WORK"));
    fs::create_directories(tm_.DrivePath('C', "TOOLS"));
    for (const char* n : {"PKPAK.EXE", "PKUNPAK.EXE"}) tm_.WriteFile('C', std::string("TOOLS/") + n, "program");
    tm_.WriteFile('C', "ARCSH", "interpreter");
    fs::create_directories(tm_.DrivePath('C', "ARCS"));
    for (int i = 0; i < 3; ++i) {
      std::string rel = std::string("ARCS/") + kArchives[i];
      tm_.WriteFile('C', rel, kContent[i]);
      fs::last_write_time(tm_.DrivePath('C', rel),
                          fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(kStamp)));
    }
    for (int i = 0; i < 3; ++i) {
      machine::WriteDosAttrib(tm_.DrivePath('C', std::string("ARCS/") + kArchives[i]), kAttr[i]);
    }
  }

  /// Runs the tool once on a fresh machine with fault armed.
  Outcome Run(const Fault& fault, int limit) {
    fs::remove(tm_.config().console_path);
    std::unique_ptr<machine::HostDos> host = Boot();
    ArchiverPlayer player(*host);
    machine::FaultDos faulty(player);
    SweepDos front(faulty);
    player.set_front(&front);
    front.set_limit(limit);
    if (fault.act != SweepDos::Act::kNone) {
      front.Arm(fault.act, fault.at);
    } else if (fault.call != Call::kCount) {
      if (fault.critical >= 0) {
        faulty.FailCritical(fault.call, static_cast<machine::CriticalError>(fault.critical), fault.skip);
      } else {
        faulty.Fail(fault.call, fault.error, fault.skip);
      }
    }
    std::string errors_path = tm_.temp().Join("stderr.txt");
    std::fflush(stderr);
    Outcome out;
    {
      StandardErrorTo capture(errors_path);
      try {
        tool_.program(front);
      } catch (const machine::ProgramExit& e) {
        out.code = e.code;
      }
    }
    host->ConsoleFlush();
    out.console = fs::exists(tm_.config().console_path) ? testkit::ReadHostFile(tm_.config().console_path) : "";
    out.errors = testkit::ReadHostFile(errors_path);
    out.calls = front.calls();
    out.writes = front.writes();
    for (int c = 0; c < static_cast<int>(Call::kCount); ++c) out.counts[c] = faulty.Count(static_cast<Call>(c));
    return out;
  }

  /// The invariants after a run; "" when they hold, else what broke.
  std::string Check(const Outcome& out) {
    std::string broken;
    auto fail = [&](const std::string& what) { broken += what + "; "; };
    if (out.code != 0 && out.code != 1 && out.code != 2 && out.code != 7 && out.code != 255) {
      fail("exit code " + std::to_string(out.code));
    }
    for (int i = 0; i < 3; ++i) {
      std::string rel = std::string("ARCS/") + kArchives[i];
      std::string dos = std::string("C:\\ARCS\\") + kArchives[i];
      std::string data = tm_.ReadFile('C', rel);
      bool damaged = i == 2;
      bool unchanged = data == kContent[i];
      bool processed = !damaged && !tool_.marker.empty() && data.rfind(std::string(kContent[i]) + tool_.marker, 0) == 0;
      if (!unchanged && !processed) fail(std::string(kArchives[i]) + " holds " + data);
      bool named = out.console.find(dos) != std::string::npos &&
                   out.console.find("not put back") != std::string::npos;
      std::time_t mtime = std::chrono::system_clock::to_time_t(
          fs::file_time_type::clock::to_sys(fs::last_write_time(tm_.DrivePath('C', rel))));
      std::optional<Word> stored = machine::ReadDosAttrib(tm_.DrivePath('C', rel));
      Word attr = stored ? *stored : Word{machine::kAttrArchive};
      if ((mtime != kStamp || attr != kAttr[i]) && !named) {
        fail(std::string(kArchives[i]) + " stamp " + std::to_string(mtime - kStamp) + " attr " + std::to_string(attr));
      }
    }
    for (const char* work : {"ARCSTODO.$$$", "DELETES.$$$", "COMMENT.$$$"}) {
      if (fs::exists(tm_.DrivePath('C', work)) && out.console.find(work) == std::string::npos) {
        fail(std::string(work) + " left");
      }
    }
    std::string scratch = tm_.DrivePath('C', "TEMP.$$$");
    if (fs::exists(scratch) && (!fs::is_directory(scratch) || fs::is_empty(scratch)) &&
        out.console.find("TEMP.$$$") == std::string::npos) {
      fail("TEMP.$$$ left empty");
    }
    for (const char* log : {"KELMOR.LOG", "BRISEL.LOG", "TAMVIN.LOG"}) {
      std::string path = tm_.DrivePath('C', log);
      if (fs::exists(path) && fs::file_size(path) == 0 && out.console.find(log) == std::string::npos) {
        fail(std::string(log) + " left empty");
      }
    }
    return broken;
  }

  /// The next run without faults works, or refuses with its message.
  std::string CheckNextRun(int limit) {
    Outcome next = Run(Fault{}, limit);
    bool works = next.code == 0 || next.code == 1;
    bool refuses = next.code == 2 &&
                   next.console.find("All of these items needed, please check root directory...") != std::string::npos;
    if (works || refuses) return "";
    return "next run ended with " + std::to_string(next.code) + ": " + next.console;
  }

 private:
  /// Points this process's standard error at a file while it lives.
  class StandardErrorTo {
   public:
    explicit StandardErrorTo(const std::string& path) {
      saved_ = dup(2);
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 2);
      close(fd);
    }
    ~StandardErrorTo() {
      dup2(saved_, 2);
      close(saved_);
    }

   private:
    int saved_;
  };

  std::unique_ptr<machine::HostDos> Boot() {
    std::string error;
    std::unique_ptr<machine::HostDos> host = machine::HostDos::Boot(tm_.config(), &error);
    if (!host) throw std::runtime_error(error);
    return host;
  }

  ToolCase tool_;
  testkit::TestMachine tm_;
};

const ToolCase kTools[] = {
    {"tamvin", &TamvinProgram, {"C:\\ARCS\\*"}, "", 1},
    {"brisel", &BriselProgram, {"C:\\ARCS\\*", "*.BAK"}, "+deleted", 1},
    {"quodrix", &QuodrixProgram, {"C:\\ARCS\\*", "Hi"}, "+comment Hi", 1},
    {"kelmor", &KelmorProgram, {"C:\\ARCS\\*"}, "+packed", 1},
};

TEST(FaultSweepTest, EveryCallFailingAndABreakAtEveryCall) {
  int total_runs = 0;
  int next_runs = 0;
  auto started = std::chrono::steady_clock::now();
  for (const ToolCase& tool : kTools) {
    SCOPED_TRACE(tool.name);
    Sweep sweep(tool);
    sweep.Reset();
    Outcome clean = sweep.Run(Fault{}, 0);
    ASSERT_EQ(clean.code, tool.clean_code) << clean.console;  // the damaged archive: logged, or refused by the packer
    ASSERT_EQ(sweep.Check(clean), "");
    const int limit = clean.calls * 20 + 1000;
    // KELMOR asks for the archive's host identity around each unpack: those
    // calls are swept as every other.
    if (std::string(tool.name) == "kelmor") {
      EXPECT_GT(clean.counts[static_cast<int>(Call::kGetHostIdentity)], 0);
    }
    // Every tool holds each archive it works on.
    EXPECT_GT(clean.counts[static_cast<int>(Call::kHoldEntry)], 0);

    std::vector<Fault> faults;
    for (int c = 0; c < static_cast<int>(Call::kCount); ++c) {
      for (int k = 0; k < clean.counts[c]; ++k) {
        for (auto [error, critical] : FaultsOf(static_cast<Call>(c))) {
          faults.push_back(Fault{static_cast<Call>(c), error, critical, k});
        }
      }
    }
    for (int n = 0; n < clean.writes; ++n) faults.push_back(Fault{.act = SweepDos::Act::kDiskFull, .at = n});
    for (int n = 0; n < clean.calls; ++n) faults.push_back(Fault{.act = SweepDos::Act::kBreak, .at = n});

    int failures = 0;
    for (const Fault& fault : faults) {
      sweep.Reset();
      std::string broken;
      try {
        Outcome out = sweep.Run(fault, limit);
        broken = sweep.Check(out);
        if (broken.empty()) {
          broken = sweep.CheckNextRun(limit);
          ++next_runs;
        }
        if (!broken.empty()) broken += " | console: " + out.console;
      } catch (const Runaway&) {
        broken = "runaway";
      }
      ++total_runs;
      if (!broken.empty() && ++failures <= 25) ADD_FAILURE() << tool.name << ", " << fault.Describe() << ": " << broken;
    }
    EXPECT_EQ(failures, 0) << tool.name << ": " << failures << " of " << faults.size() << " runs";
    std::printf("%s: %zu faulted runs over %d calls, %.1f s so far\n", tool.name, faults.size(), clean.calls,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("fault sweep: %d faulted runs, each checked and followed by a run without faults (%d), in %.1f s\n",
              total_runs, next_runs, seconds);
}

}  // namespace
}  // namespace tools
