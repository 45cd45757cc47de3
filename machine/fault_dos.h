// Machines that stand in front of another machine: DosWrapper forwards every
// service, FaultDos fails chosen ones, so tests can inject faults without
// touching the host.
#ifndef ARCSWEEP_MACHINE_FAULT_DOS_H_
#define ARCSWEEP_MACHINE_FAULT_DOS_H_

#include <array>
#include <optional>

#include "machine/dos.h"

namespace machine {

/// Forwards every service to target, which must outlive it.
class DosWrapper : public Dos {
 public:
  explicit DosWrapper(Dos& target) : target_(target) {}

  Dos& target() { return target_; }

  DosError Create(std::string_view path, Word attr, Word* handle) override;
  DosError Open(std::string_view path, Byte mode, Word* handle) override;
  DosError OpenNoFollow(std::string_view path, Byte mode, Word* handle) override;
  DosError CreateNoFollow(std::string_view path, Word attr, Word* handle) override;
  DosError CreateNew(std::string_view path, Word attr, Word* handle) override;
  DosError Close(Word handle) override;
  DosError Read(Word handle, void* buffer, Word count, Word* done) override;
  DosError Write(Word handle, const void* buffer, Word count, Word* done) override;
  DosError Seek(Word handle, Byte origin, std::int32_t offset, DWord* position) override;
  DosError Delete(std::string_view path) override;
  DosError Rename(std::string_view from, std::string_view to) override;
  DosError GetAttributes(std::string_view path, Word* attr) override;
  DosError SetAttributes(std::string_view path, Word attr) override;
  DosError GetStamp(Word handle, DosStamp* stamp) override;
  DosError SetStamp(Word handle, DosStamp stamp) override;
  DosError Commit(Word handle) override;
  DosError ReplaceBegin(std::string_view path, Word* handle) override;
  DosError ReplaceCommit(Word handle) override;
  DosError ReplaceAbandon(Word handle) override;
  DosError FindFirst(std::string_view pattern, Word attr, SearchRecord* rec) override;
  DosError FindNext(SearchRecord* rec) override;
  DosError GetCurrentDir(Byte drive, std::string* path) override;
  DosError ChangeDir(std::string_view path) override;
  DosError MakeDir(std::string_view path) override;
  DosError RemoveDir(std::string_view path) override;
  Byte GetDefaultDrive() override;
  Byte SelectDrive(Byte drive) override;
  DosError GetDiskFree(Byte drive, DiskFree* info) override;
  DiskIoError AbsoluteDiskIo(Byte drive, bool write, Word first_sector, Word count, void* buffer) override;
  Word Version() override;
  ProgramLayout Layout() override;
  DosError ResizeMemory(Word segment, Word* paragraphs) override;
  DosError AllocateMemory(Word paragraphs, Word* segment) override;
  DosError FreeMemory(Word segment) override;
  DosError Exec(std::string_view program, std::string_view tail) override;
  DosError CheckProgram(std::string_view program) override;
  Word ChildExitWord() override;
  [[noreturn]] void Terminate(Byte code) override;
  DosError Spawn(std::string_view program, std::string_view tail, Word capture, Word* child) override;
  DosError WaitNext(Word* child, Word* exit_word) override;
  DosError ChildOutput(Word child, Byte stream, DWord offset, std::string* bytes) override;
  DosError ReleaseChild(Word child) override;
  Word SetChildLimit(Word limit) override;
  FarPtr GetVector(Byte number) override;
  void SetVector(Byte number, FarPtr vector) override;
  FarPtr RegisterHandler(InterruptHandler handler) override;
  void CallFar(FarPtr target, Regs& regs) override;
  void Interrupt(Byte number, Regs& regs) override;
  void Int10(Regs& regs) override;
  void Int16(Regs& regs) override;
  Byte InPort(Word port) override;
  void OutPort(Word port, Byte value) override;
  DWord TickCount() override;
  void ConsoleOut(std::string_view chars) override;
  void ConsoleFlush() override;
  Arena& Memory() override;
  DosError HostPath(std::string_view dos_path, std::string* host_path) override;
  DosError GetHostIdentity(std::string_view path, HostIdentity* identity) override;
  DosError HoldEntry(std::string_view path, Word* hold) override;
  DosError ReleaseEntry(Word hold) override;
  bool WriteProtected(Byte drive) override;
  DosError HiddenHostNames(std::string_view pattern, bool folders_only, std::vector<std::string>* host_paths) override;

 private:
  Dos& target_;
};

/// The services that report a DOS error, and so can be made to fail.
enum class Call : int {
  kCreate, kOpen, kClose, kRead, kWrite, kSeek, kDelete, kRename, kGetAttributes,
  kOpenNoFollow, kCreateNoFollow, kCreateNew,
  kSetAttributes, kGetStamp, kSetStamp, kFindFirst, kFindNext, kGetCurrentDir, kChangeDir,
  kMakeDir, kRemoveDir, kGetDiskFree, kAbsoluteDiskIo, kResizeMemory, kAllocateMemory,
  kFreeMemory, kExec, kHostPath, kCommit, kReplaceBegin, kReplaceCommit, kReplaceAbandon,
  kCheckProgram,
  kGetHostIdentity, kHoldEntry, kReleaseEntry,
  kSpawn, kWaitNext, kChildOutput,
  kCount
};

/// A DosWrapper that fails chosen calls. A failed call reaches nothing
/// behind it and leaves its out-parameters alone (Read and Write set *done
/// to 0), except that a failed ReplaceCommit or ReplaceAbandon still
/// abandons the replacement behind it, as the interface promises.
/// Terminate throws ProgramExit (after a console flush) unless told to end
/// the process.
class FaultDos : public DosWrapper {
 public:
  static constexpr int kAlways = -1;

  explicit FaultDos(Dos& target) : DosWrapper(target) {}

  /// After skip calls of call that pass, the next times calls (kAlways:
  /// every one) fail with error. Replaces an earlier rule for call.
  void Fail(Call call, DosError error, int skip = 0, int times = 1);
  /// The start of the Spawn after skip that pass fails late, as a start
  /// made after Spawn returned may: that Spawn gives kOk, and WaitNext
  /// reports error for its child once the child has ended, and forgets it.
  void FailStartLate(DosError error, int skip = 0) {
    late_error_ = error;
    late_skip_ = skip;
  }
  /// As Fail, but each failing call first raises INT 24h through the target
  /// with the low byte of DI = critical_code, then fails with kFailOnInt24,
  /// as a service meeting a write-protected or failing disk does. A failing
  /// AbsoluteDiskIo reports critical_code itself (a plain Fail rule makes it
  /// report kGeneralFailure).
  void FailCritical(Call call, CriticalError critical_code, int skip = 0, int times = 1);
  /// Models a disk with bytes of room left: writes deliver what still fits
  /// and report success with fewer bytes done, as DOS does on a full disk.
  void SetDiskRoom(DWord bytes) { disk_room_ = bytes; }
  /// Removes the disk room: writes go through whole again.
  void ClearDiskRoom() { disk_room_.reset(); }
  /// Removes every rule and the disk room.
  void Clear();
  /// How often call was made since construction, failed calls included.
  int Count(Call call) const { return counts_[static_cast<int>(call)]; }
  /// false: Terminate ends the process through the target.
  void set_terminate_throws(bool on) { terminate_throws_ = on; }

  DosError Create(std::string_view path, Word attr, Word* handle) override;
  DosError Open(std::string_view path, Byte mode, Word* handle) override;
  DosError OpenNoFollow(std::string_view path, Byte mode, Word* handle) override;
  DosError CreateNoFollow(std::string_view path, Word attr, Word* handle) override;
  DosError CreateNew(std::string_view path, Word attr, Word* handle) override;
  DosError Close(Word handle) override;
  DosError Read(Word handle, void* buffer, Word count, Word* done) override;
  DosError Write(Word handle, const void* buffer, Word count, Word* done) override;
  DosError Seek(Word handle, Byte origin, std::int32_t offset, DWord* position) override;
  DosError Delete(std::string_view path) override;
  DosError Rename(std::string_view from, std::string_view to) override;
  DosError GetAttributes(std::string_view path, Word* attr) override;
  DosError SetAttributes(std::string_view path, Word attr) override;
  DosError GetStamp(Word handle, DosStamp* stamp) override;
  DosError SetStamp(Word handle, DosStamp stamp) override;
  DosError Commit(Word handle) override;
  DosError ReplaceBegin(std::string_view path, Word* handle) override;
  DosError ReplaceCommit(Word handle) override;
  DosError ReplaceAbandon(Word handle) override;
  DosError FindFirst(std::string_view pattern, Word attr, SearchRecord* rec) override;
  DosError FindNext(SearchRecord* rec) override;
  DosError GetCurrentDir(Byte drive, std::string* path) override;
  DosError ChangeDir(std::string_view path) override;
  DosError MakeDir(std::string_view path) override;
  DosError RemoveDir(std::string_view path) override;
  DosError GetDiskFree(Byte drive, DiskFree* info) override;
  DiskIoError AbsoluteDiskIo(Byte drive, bool write, Word first_sector, Word count, void* buffer) override;
  DosError ResizeMemory(Word segment, Word* paragraphs) override;
  DosError AllocateMemory(Word paragraphs, Word* segment) override;
  DosError FreeMemory(Word segment) override;
  DosError Exec(std::string_view program, std::string_view tail) override;
  DosError CheckProgram(std::string_view program) override;
  [[noreturn]] void Terminate(Byte code) override;
  DosError Spawn(std::string_view program, std::string_view tail, Word capture, Word* child) override;
  DosError WaitNext(Word* child, Word* exit_word) override;
  DosError ChildOutput(Word child, Byte stream, DWord offset, std::string* bytes) override;
  DosError HostPath(std::string_view dos_path, std::string* host_path) override;
  DosError GetHostIdentity(std::string_view path, HostIdentity* identity) override;
  DosError HoldEntry(std::string_view path, Word* hold) override;
  DosError ReleaseEntry(Word hold) override;

 private:
  struct Rule {
    DosError error = kOk;
    std::optional<CriticalError> critical;
    int skip = 0;
    int times = 0;
  };
  /// Counts call; the error to fail it with, or kOk to let it pass.
  DosError Check(Call call);
  /// Check's error, or what forward() returns when the call passes.
  template <typename Forward>
  DosError Guard(Call call, Forward forward) {
    if (DosError error = Check(call); error != kOk) return error;
    return forward();
  }

  std::array<Rule, static_cast<int>(Call::kCount)> rules_{};
  std::array<int, static_cast<int>(Call::kCount)> counts_{};
  std::optional<DWord> disk_room_;
  bool terminate_throws_ = true;
  DosError late_error_ = kOk;
  int late_skip_ = 0;
  Word late_child_ = 0;  ///< the child whose start fails late, 0 when none
};

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_FAULT_DOS_H_
