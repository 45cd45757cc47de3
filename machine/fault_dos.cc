/*
 * Forwards the services of a DOS machine to a target machine and lets chosen ones fail on the way.
 * The DosWrapper methods hand their arguments straight to target_. The FaultDos overrides that
 * have a Call value first run Check, which counts the call and consults the one rule stored for
 * it; a kOk answer lets the call go on to the DosWrapper method of the same name. The disk room
 * for Write and the late start shared by Spawn and WaitNext are kept apart from the rules. A fault
 * has to be set before the call it should hit.
 */
#include "machine/fault_dos.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace machine {

// --- DosWrapper: every service to the target --------------------------------

DosError DosWrapper::Create(std::string_view path, Word attr, Word* handle) { return target_.Create(path, attr, handle); }
DosError DosWrapper::Open(std::string_view path, Byte mode, Word* handle) { return target_.Open(path, mode, handle); }
DosError DosWrapper::OpenNoFollow(std::string_view path, Byte mode, Word* handle) {
  return target_.OpenNoFollow(path, mode, handle);
}
DosError DosWrapper::CreateNoFollow(std::string_view path, Word attr, Word* handle) {
  return target_.CreateNoFollow(path, attr, handle);
}
DosError DosWrapper::CreateNew(std::string_view path, Word attr, Word* handle) {
  return target_.CreateNew(path, attr, handle);
}
DosError DosWrapper::Close(Word handle) { return target_.Close(handle); }
DosError DosWrapper::Read(Word handle, void* buffer, Word count, Word* done) {
  return target_.Read(handle, buffer, count, done);
}
DosError DosWrapper::Write(Word handle, const void* buffer, Word count, Word* done) {
  return target_.Write(handle, buffer, count, done);
}
DosError DosWrapper::Seek(Word handle, Byte origin, std::int32_t offset, DWord* position) {
  return target_.Seek(handle, origin, offset, position);
}
DosError DosWrapper::Delete(std::string_view path) { return target_.Delete(path); }
DosError DosWrapper::Rename(std::string_view from, std::string_view to) { return target_.Rename(from, to); }
DosError DosWrapper::GetAttributes(std::string_view path, Word* attr) { return target_.GetAttributes(path, attr); }
DosError DosWrapper::SetAttributes(std::string_view path, Word attr) { return target_.SetAttributes(path, attr); }
DosError DosWrapper::GetStamp(Word handle, DosStamp* stamp) { return target_.GetStamp(handle, stamp); }
DosError DosWrapper::SetStamp(Word handle, DosStamp stamp) { return target_.SetStamp(handle, stamp); }
DosError DosWrapper::Commit(Word handle) { return target_.Commit(handle); }
DosError DosWrapper::ReplaceBegin(std::string_view path, Word* handle) { return target_.ReplaceBegin(path, handle); }
DosError DosWrapper::ReplaceCommit(Word handle) { return target_.ReplaceCommit(handle); }
DosError DosWrapper::ReplaceAbandon(Word handle) { return target_.ReplaceAbandon(handle); }
DosError DosWrapper::FindFirst(std::string_view pattern, Word attr, SearchRecord* rec) {
  return target_.FindFirst(pattern, attr, rec);
}
DosError DosWrapper::FindNext(SearchRecord* rec) { return target_.FindNext(rec); }
DosError DosWrapper::GetCurrentDir(Byte drive, std::string* path) { return target_.GetCurrentDir(drive, path); }
DosError DosWrapper::ChangeDir(std::string_view path) { return target_.ChangeDir(path); }
DosError DosWrapper::MakeDir(std::string_view path) { return target_.MakeDir(path); }
DosError DosWrapper::RemoveDir(std::string_view path) { return target_.RemoveDir(path); }
Byte DosWrapper::GetDefaultDrive() { return target_.GetDefaultDrive(); }
Byte DosWrapper::SelectDrive(Byte drive) { return target_.SelectDrive(drive); }
DosError DosWrapper::GetDiskFree(Byte drive, DiskFree* info) { return target_.GetDiskFree(drive, info); }
DiskIoError DosWrapper::AbsoluteDiskIo(Byte drive, bool write, Word first_sector, Word count, void* buffer) {
  return target_.AbsoluteDiskIo(drive, write, first_sector, count, buffer);
}
Word DosWrapper::Version() { return target_.Version(); }
ProgramLayout DosWrapper::Layout() { return target_.Layout(); }
DosError DosWrapper::ResizeMemory(Word segment, Word* paragraphs) { return target_.ResizeMemory(segment, paragraphs); }
DosError DosWrapper::AllocateMemory(Word paragraphs, Word* segment) {
  return target_.AllocateMemory(paragraphs, segment);
}
DosError DosWrapper::FreeMemory(Word segment) { return target_.FreeMemory(segment); }
DosError DosWrapper::Exec(std::string_view program, std::string_view tail) { return target_.Exec(program, tail); }
DosError DosWrapper::CheckProgram(std::string_view program) { return target_.CheckProgram(program); }
Word DosWrapper::ChildExitWord() { return target_.ChildExitWord(); }
void DosWrapper::Terminate(Byte code) {
  target_.Terminate(code);
  std::abort();  // a virtual call does not carry [[noreturn]] for the compiler
}
DosError DosWrapper::Spawn(std::string_view program, std::string_view tail, Word capture, Word* child) {
  return target_.Spawn(program, tail, capture, child);
}
DosError DosWrapper::WaitNext(Word* child, Word* exit_word) { return target_.WaitNext(child, exit_word); }
DosError DosWrapper::ChildOutput(Word child, Byte stream, DWord offset, std::string* bytes) {
  return target_.ChildOutput(child, stream, offset, bytes);
}
DosError DosWrapper::ReleaseChild(Word child) { return target_.ReleaseChild(child); }
Word DosWrapper::SetChildLimit(Word limit) { return target_.SetChildLimit(limit); }
FarPtr DosWrapper::GetVector(Byte number) { return target_.GetVector(number); }
void DosWrapper::SetVector(Byte number, FarPtr vector) { target_.SetVector(number, vector); }
FarPtr DosWrapper::RegisterHandler(InterruptHandler handler) { return target_.RegisterHandler(handler); }
void DosWrapper::CallFar(FarPtr target, Regs& regs) { target_.CallFar(target, regs); }
// FaultDos does not override Interrupt or CallFar: whatever the target does for them on its own
// object passes no rule and is not counted.
void DosWrapper::Interrupt(Byte number, Regs& regs) { target_.Interrupt(number, regs); }
void DosWrapper::Int10(Regs& regs) { target_.Int10(regs); }
void DosWrapper::Int16(Regs& regs) { target_.Int16(regs); }
Byte DosWrapper::InPort(Word port) { return target_.InPort(port); }
void DosWrapper::OutPort(Word port, Byte value) { target_.OutPort(port, value); }
DWord DosWrapper::TickCount() { return target_.TickCount(); }
void DosWrapper::ConsoleOut(std::string_view chars) { target_.ConsoleOut(chars); }
void DosWrapper::ConsoleFlush() { target_.ConsoleFlush(); }
Arena& DosWrapper::Memory() { return target_.Memory(); }
DosError DosWrapper::HostPath(std::string_view dos_path, std::string* host_path) {
  return target_.HostPath(dos_path, host_path);
}
DosError DosWrapper::GetHostIdentity(std::string_view path, HostIdentity* identity) {
  return target_.GetHostIdentity(path, identity);
}
DosError DosWrapper::HoldEntry(std::string_view path, Word* hold) { return target_.HoldEntry(path, hold); }
DosError DosWrapper::ReleaseEntry(Word hold) { return target_.ReleaseEntry(hold); }
bool DosWrapper::WriteProtected(Byte drive) { return target_.WriteProtected(drive); }
DosError DosWrapper::HiddenHostNames(std::string_view pattern, bool folders_only, std::vector<std::string>* host_paths) {
  return target_.HiddenHostNames(pattern, folders_only, host_paths);
}

// --- FaultDos -------------------------------------------------------------------

void FaultDos::Fail(Call call, DosError error, int skip, int times) {
  // The whole slot is overwritten, so a critical code left by FailCritical goes away, and skip
  // counts from now, not from the first call ever made.
  rules_[static_cast<int>(call)] = Rule{error, std::nullopt, skip, times};
}

void FaultDos::FailCritical(Call call, CriticalError critical_code, int skip, int times) {
  rules_[static_cast<int>(call)] = Rule{kFailOnInt24, critical_code, skip, times};
}

void FaultDos::Clear() {
  // An empty Rule has times 0, which Check reads as no rule. counts_ stays, so Count still covers
  // the calls made before, and a late start that has been set stays too.
  rules_.fill(Rule{});
  disk_room_.reset();
}

// Decides the fate of one call and uses up the rule as it goes. With skip 1 and times 2, four
// calls give pass (skip falls to 0), error (times 1), error (times 0), pass.
DosError FaultDos::Check(Call call) {
  ++counts_[static_cast<int>(call)];
  Rule& rule = rules_[static_cast<int>(call)];
  if (rule.times == 0) return kOk;
  if (rule.skip > 0) {
    --rule.skip;
    return kOk;
  }
  // kAlways is negative and does not count down, so such a rule holds until it is replaced or
  // cleared.
  if (rule.times > 0) --rule.times;
  if (rule.critical) {
    Regs regs;
    // The rule does not know which drive the call was for, so the default one goes into AL: drive
    // number 2 gives AX 0x3802.
    regs.ax = static_cast<Word>(0x3800 | target().GetDefaultDrive());
    regs.di = *rule.critical;
    // Raised on the target, where SetVector also went, so a handler installed there can run. What
    // it leaves in regs is not read: the call fails whatever the handler answers.
    target().Interrupt(0x24, regs);
  }
  return rule.error;
}

// Pattern for the plain overrides below: Guard runs Check, and the lambda only if the call passes.
// The DosWrapper:: prefix turns off virtual dispatch; a bare Create here would come back to this
// override and recurse. On an injected failure *handle keeps its old value.
DosError FaultDos::Create(std::string_view path, Word attr, Word* handle) {
  return Guard(Call::kCreate, [&] { return DosWrapper::Create(path, attr, handle); });
}
DosError FaultDos::Open(std::string_view path, Byte mode, Word* handle) {
  return Guard(Call::kOpen, [&] { return DosWrapper::Open(path, mode, handle); });
}
DosError FaultDos::OpenNoFollow(std::string_view path, Byte mode, Word* handle) {
  return Guard(Call::kOpenNoFollow, [&] { return DosWrapper::OpenNoFollow(path, mode, handle); });
}
DosError FaultDos::CreateNoFollow(std::string_view path, Word attr, Word* handle) {
  return Guard(Call::kCreateNoFollow, [&] { return DosWrapper::CreateNoFollow(path, attr, handle); });
}
DosError FaultDos::CreateNew(std::string_view path, Word attr, Word* handle) {
  return Guard(Call::kCreateNew, [&] { return DosWrapper::CreateNew(path, attr, handle); });
}
// When a rule fails this, the target is not asked and the handle stays open there, so the caller
// can still close it later.
DosError FaultDos::Close(Word handle) { return Guard(Call::kClose, [&] { return DosWrapper::Close(handle); }); }
DosError FaultDos::Read(Word handle, void* buffer, Word count, Word* done) {
  // Written out instead of using Guard, because *done has to be cleared on a failure; buffer keeps
  // its content.
  if (DosError error = Check(Call::kRead); error != kOk) {
    *done = 0;
    return error;
  }
  return DosWrapper::Read(handle, buffer, count, done);
}
// Two limits apply in turn: the rule for kWrite, then the disk room, which is one budget for all
// handles. With room 5, writes of 3, 4 and 1 bytes report 3, 2 and 0 done, each with kOk.
DosError FaultDos::Write(Word handle, const void* buffer, Word count, Word* done) {
  if (DosError error = Check(Call::kWrite); error != kOk) {
    *done = 0;
    return error;
  }
  // An empty write passes even with no room left, as it takes none; in DOS it sets the file's
  // length to the current position.
  if (!disk_room_ || count == 0) return DosWrapper::Write(handle, buffer, count, done);
  // Compared as DWord, since the room can exceed a Word: cutting 70000 down to 16 bits first would
  // leave 4464. The smaller value is at most count, so the cast back loses nothing.
  const Word fits = static_cast<Word>(std::min<DWord>(count, *disk_room_));
  *done = 0;
  DosError error = fits > 0 ? DosWrapper::Write(handle, buffer, fits, done) : kOk;
  *disk_room_ -= *done;
  // The room shrank by *done, not by fits, so a write that the target cut short costs just the
  // bytes it reported.
  return error;
}
DosError FaultDos::Seek(Word handle, Byte origin, std::int32_t offset, DWord* position) {
  return Guard(Call::kSeek, [&] { return DosWrapper::Seek(handle, origin, offset, position); });
}
DosError FaultDos::Delete(std::string_view path) { return Guard(Call::kDelete, [&] { return DosWrapper::Delete(path); }); }
DosError FaultDos::Rename(std::string_view from, std::string_view to) {
  return Guard(Call::kRename, [&] { return DosWrapper::Rename(from, to); });
}
DosError FaultDos::GetAttributes(std::string_view path, Word* attr) {
  return Guard(Call::kGetAttributes, [&] { return DosWrapper::GetAttributes(path, attr); });
}
DosError FaultDos::SetAttributes(std::string_view path, Word attr) {
  return Guard(Call::kSetAttributes, [&] { return DosWrapper::SetAttributes(path, attr); });
}
DosError FaultDos::GetStamp(Word handle, DosStamp* stamp) {
  return Guard(Call::kGetStamp, [&] { return DosWrapper::GetStamp(handle, stamp); });
}
DosError FaultDos::SetStamp(Word handle, DosStamp stamp) {
  return Guard(Call::kSetStamp, [&] { return DosWrapper::SetStamp(handle, stamp); });
}
DosError FaultDos::Commit(Word handle) { return Guard(Call::kCommit, [&] { return DosWrapper::Commit(handle); }); }
DosError FaultDos::ReplaceBegin(std::string_view path, Word* handle) {
  return Guard(Call::kReplaceBegin, [&] { return DosWrapper::ReplaceBegin(path, handle); });
}
// A failed commit or abandon still ends the replacement behind it, as the
// interface promises: the sibling goes and the handle is closed.
DosError FaultDos::ReplaceCommit(Word handle) {
  if (DosError error = Check(Call::kReplaceCommit); error != kOk) {
    // Called on DosWrapper, not on this class: the clean-up is not counted as a ReplaceAbandon,
    // and a rule for that call cannot stop it. Its own result is dropped in favour of the injected
    // error.
    DosWrapper::ReplaceAbandon(handle);
    return error;
  }
  return DosWrapper::ReplaceCommit(handle);
}
DosError FaultDos::ReplaceAbandon(Word handle) {
  if (DosError error = Check(Call::kReplaceAbandon); error != kOk) {
    DosWrapper::ReplaceAbandon(handle);
    return error;
  }
  return DosWrapper::ReplaceAbandon(handle);
}
DosError FaultDos::FindFirst(std::string_view pattern, Word attr, SearchRecord* rec) {
  return Guard(Call::kFindFirst, [&] { return DosWrapper::FindFirst(pattern, attr, rec); });
}
// An injected failure leaves both rec and the target's search where they were, so a later call
// that passes goes on from the same place.
DosError FaultDos::FindNext(SearchRecord* rec) { return Guard(Call::kFindNext, [&] { return DosWrapper::FindNext(rec); }); }
DosError FaultDos::GetCurrentDir(Byte drive, std::string* path) {
  return Guard(Call::kGetCurrentDir, [&] { return DosWrapper::GetCurrentDir(drive, path); });
}
DosError FaultDos::ChangeDir(std::string_view path) { return Guard(Call::kChangeDir, [&] { return DosWrapper::ChangeDir(path); }); }
DosError FaultDos::MakeDir(std::string_view path) { return Guard(Call::kMakeDir, [&] { return DosWrapper::MakeDir(path); }); }
DosError FaultDos::RemoveDir(std::string_view path) { return Guard(Call::kRemoveDir, [&] { return DosWrapper::RemoveDir(path); }); }
DosError FaultDos::GetDiskFree(Byte drive, DiskFree* info) {
  return Guard(Call::kGetDiskFree, [&] { return DosWrapper::GetDiskFree(drive, info); });
}
DiskIoError FaultDos::AbsoluteDiskIo(Byte drive, bool write, Word first_sector, Word count, void* buffer) {
  if (Check(Call::kAbsoluteDiskIo) != kOk) {
    // The code outlives the rule's last use, because Check lowers skip and times and leaves the
    // rest of the slot alone. After FailCritical with kWriteProtect this gives kWriteProtect;
    // after a plain Fail it gives kGeneralFailure, whatever error was named.
    return rules_[static_cast<int>(Call::kAbsoluteDiskIo)].critical.value_or(kGeneralFailure);
  }
  return DosWrapper::AbsoluteDiskIo(drive, write, first_sector, count, buffer);
}
DosError FaultDos::ResizeMemory(Word segment, Word* paragraphs) {
  return Guard(Call::kResizeMemory, [&] { return DosWrapper::ResizeMemory(segment, paragraphs); });
}
DosError FaultDos::AllocateMemory(Word paragraphs, Word* segment) {
  return Guard(Call::kAllocateMemory, [&] { return DosWrapper::AllocateMemory(paragraphs, segment); });
}
DosError FaultDos::FreeMemory(Word segment) { return Guard(Call::kFreeMemory, [&] { return DosWrapper::FreeMemory(segment); }); }
DosError FaultDos::Exec(std::string_view program, std::string_view tail) {
  return Guard(Call::kExec, [&] { return DosWrapper::Exec(program, tail); });
}
DosError FaultDos::CheckProgram(std::string_view program) {
  return Guard(Call::kCheckProgram, [&] { return DosWrapper::CheckProgram(program); });
}
// A failed Spawn starts nothing; a failed WaitNext leaves every child
// running and unreaped, to be waited for again.
DosError FaultDos::Spawn(std::string_view program, std::string_view tail, Word capture, Word* child) {
  const DosError error = Guard(Call::kSpawn, [&] { return DosWrapper::Spawn(program, tail, capture, child); });
  // The order of the tests matters: late_skip_ goes down last, so failed Spawns, and those made
  // with no late start set or a late child already chosen, do not use it up. With skip 1 the first
  // passing Spawn takes it from 1 to 0; the second finds 0 and its child becomes the late one. 0
  // stands for no child, so this relies on child numbers other than 0.
  if (error == kOk && late_error_ != kOk && late_child_ == 0 && late_skip_-- == 0) late_child_ = *child;
  return error;
}
// Lets the target wait first, then turns the end of the late child into the failed start that
// FailStartLate announced. The target really did start that child, so whatever it did there
// remains.
DosError FaultDos::WaitNext(Word* child, Word* exit_word) {
  const DosError error = Guard(Call::kWaitNext, [&] { return DosWrapper::WaitNext(child, exit_word); });
  // The error is tested first, since an injected failure leaves *child unset. Other children pass
  // through with their own exit word.
  if (error != kOk || late_child_ == 0 || *child != late_child_) return error;
  // A child whose start failed has no buffers left and no exit word.
  DosWrapper::ReleaseChild(late_child_);
  // With both late fields cleared the fault fires once, and later Spawns are left alone until
  // FailStartLate is called again. The child is already released, so the caller has nothing more
  // to fetch from it.
  late_child_ = 0;
  return std::exchange(late_error_, kOk);
}
DosError FaultDos::ChildOutput(Word child, Byte stream, DWord offset, std::string* bytes) {
  return Guard(Call::kChildOutput, [&] { return DosWrapper::ChildOutput(child, stream, offset, bytes); });
}
DosError FaultDos::HostPath(std::string_view dos_path, std::string* host_path) {
  return Guard(Call::kHostPath, [&] { return DosWrapper::HostPath(dos_path, host_path); });
}
DosError FaultDos::GetHostIdentity(std::string_view path, HostIdentity* identity) {
  return Guard(Call::kGetHostIdentity, [&] { return DosWrapper::GetHostIdentity(path, identity); });
}
DosError FaultDos::HoldEntry(std::string_view path, Word* hold) {
  return Guard(Call::kHoldEntry, [&] { return DosWrapper::HoldEntry(path, hold); });
}
// A failed release still lets go behind it, as a closed handle does.
DosError FaultDos::ReleaseEntry(Word hold) {
  if (DosError error = Check(Call::kReleaseEntry); error != kOk) {
    // The hold is passed to the target for release before the error is reported, so the caller
    // should not release it again.
    DosWrapper::ReleaseEntry(hold);
    return error;
  }
  return DosWrapper::ReleaseEntry(hold);
}

void FaultDos::Terminate(Byte code) {
  // Flushed first in both cases. A throw leaves the process alive, so text still buffered in the
  // target would otherwise be missing when a test looks at the console output.
  target().ConsoleFlush();
  if (terminate_throws_) throw ProgramExit{code};
  target().Terminate(code);
  std::abort();  // a virtual call does not carry [[noreturn]] for the compiler
}

}  // namespace machine
