#include "machine/fault_dos.h"

#include <algorithm>
#include <cstdlib>

namespace machine {

// --- DosWrapper: every service to the target --------------------------------

Word DosWrapper::Create(std::string_view path, Word attr, Word* handle) { return target_.Create(path, attr, handle); }
Word DosWrapper::Open(std::string_view path, Byte mode, Word* handle) { return target_.Open(path, mode, handle); }
Word DosWrapper::Close(Word handle) { return target_.Close(handle); }
Word DosWrapper::Read(Word handle, void* buffer, Word count, Word* done) {
  return target_.Read(handle, buffer, count, done);
}
Word DosWrapper::Write(Word handle, const void* buffer, Word count, Word* done) {
  return target_.Write(handle, buffer, count, done);
}
Word DosWrapper::Seek(Word handle, Byte origin, std::int32_t offset, DWord* position) {
  return target_.Seek(handle, origin, offset, position);
}
Word DosWrapper::Delete(std::string_view path) { return target_.Delete(path); }
Word DosWrapper::Rename(std::string_view from, std::string_view to) { return target_.Rename(from, to); }
Word DosWrapper::GetAttributes(std::string_view path, Word* attr) { return target_.GetAttributes(path, attr); }
Word DosWrapper::SetAttributes(std::string_view path, Word attr) { return target_.SetAttributes(path, attr); }
Word DosWrapper::GetStamp(Word handle, DosStamp* stamp) { return target_.GetStamp(handle, stamp); }
Word DosWrapper::SetStamp(Word handle, DosStamp stamp) { return target_.SetStamp(handle, stamp); }
Word DosWrapper::Commit(Word handle) { return target_.Commit(handle); }
Word DosWrapper::ReplaceBegin(std::string_view path, Word* handle) { return target_.ReplaceBegin(path, handle); }
Word DosWrapper::ReplaceCommit(Word handle) { return target_.ReplaceCommit(handle); }
Word DosWrapper::ReplaceAbandon(Word handle) { return target_.ReplaceAbandon(handle); }
Word DosWrapper::FindFirst(std::string_view pattern, Word attr, SearchRecord* rec) {
  return target_.FindFirst(pattern, attr, rec);
}
Word DosWrapper::FindNext(SearchRecord* rec) { return target_.FindNext(rec); }
Word DosWrapper::GetCurrentDir(Byte drive, std::string* path) { return target_.GetCurrentDir(drive, path); }
Word DosWrapper::ChangeDir(std::string_view path) { return target_.ChangeDir(path); }
Word DosWrapper::MakeDir(std::string_view path) { return target_.MakeDir(path); }
Word DosWrapper::RemoveDir(std::string_view path) { return target_.RemoveDir(path); }
Byte DosWrapper::GetDefaultDrive() { return target_.GetDefaultDrive(); }
Byte DosWrapper::SelectDrive(Byte drive) { return target_.SelectDrive(drive); }
Word DosWrapper::GetDiskFree(Byte drive, DiskFree* info) { return target_.GetDiskFree(drive, info); }
Word DosWrapper::AbsoluteDiskIo(Byte drive, bool write, Word first_sector, Word count, void* buffer) {
  return target_.AbsoluteDiskIo(drive, write, first_sector, count, buffer);
}
Word DosWrapper::Version() { return target_.Version(); }
ProgramLayout DosWrapper::Layout() { return target_.Layout(); }
Word DosWrapper::ResizeMemory(Word segment, Word* paragraphs) { return target_.ResizeMemory(segment, paragraphs); }
Word DosWrapper::AllocateMemory(Word paragraphs, Word* segment) {
  return target_.AllocateMemory(paragraphs, segment);
}
Word DosWrapper::FreeMemory(Word segment) { return target_.FreeMemory(segment); }
Word DosWrapper::Exec(std::string_view program, std::string_view tail) { return target_.Exec(program, tail); }
Word DosWrapper::CheckProgram(std::string_view program) { return target_.CheckProgram(program); }
Word DosWrapper::ChildExitWord() { return target_.ChildExitWord(); }
void DosWrapper::Terminate(Byte code) {
  target_.Terminate(code);
  std::abort();  // a virtual call does not carry [[noreturn]] for the compiler
}
FarPtr DosWrapper::GetVector(Byte number) { return target_.GetVector(number); }
void DosWrapper::SetVector(Byte number, FarPtr vector) { target_.SetVector(number, vector); }
FarPtr DosWrapper::RegisterHandler(InterruptHandler handler) { return target_.RegisterHandler(handler); }
void DosWrapper::CallFar(FarPtr target, Regs& regs) { target_.CallFar(target, regs); }
void DosWrapper::Interrupt(Byte number, Regs& regs) { target_.Interrupt(number, regs); }
void DosWrapper::Int10(Regs& regs) { target_.Int10(regs); }
void DosWrapper::Int16(Regs& regs) { target_.Int16(regs); }
Byte DosWrapper::InPort(Word port) { return target_.InPort(port); }
void DosWrapper::OutPort(Word port, Byte value) { target_.OutPort(port, value); }
DWord DosWrapper::TickCount() { return target_.TickCount(); }
void DosWrapper::ConsoleOut(std::string_view chars) { target_.ConsoleOut(chars); }
void DosWrapper::ConsoleFlush() { target_.ConsoleFlush(); }
Arena& DosWrapper::Memory() { return target_.Memory(); }
Word DosWrapper::HostPath(std::string_view dos_path, std::string* host_path) {
  return target_.HostPath(dos_path, host_path);
}

// --- FaultDos -------------------------------------------------------------------

void FaultDos::Fail(Call call, Word error, int skip, int times) {
  rules_[static_cast<int>(call)] = Rule{error, std::nullopt, skip, times};
}

void FaultDos::FailCritical(Call call, Byte critical_code, int skip, int times) {
  rules_[static_cast<int>(call)] = Rule{kFailOnInt24, critical_code, skip, times};
}

void FaultDos::Clear() {
  rules_.fill(Rule{});
  disk_room_.reset();
}

Word FaultDos::Check(Call call) {
  ++counts_[static_cast<int>(call)];
  Rule& rule = rules_[static_cast<int>(call)];
  if (rule.times == 0) return kOk;
  if (rule.skip > 0) {
    --rule.skip;
    return kOk;
  }
  if (rule.times > 0) --rule.times;
  if (rule.critical) {
    Regs regs;
    regs.ax = static_cast<Word>(0x3800 | target().GetDefaultDrive());
    regs.di = *rule.critical;
    target().Interrupt(0x24, regs);
  }
  return rule.error;
}

Word FaultDos::Create(std::string_view path, Word attr, Word* handle) {
  return Guard(Call::kCreate, [&] { return DosWrapper::Create(path, attr, handle); });
}
Word FaultDos::Open(std::string_view path, Byte mode, Word* handle) {
  return Guard(Call::kOpen, [&] { return DosWrapper::Open(path, mode, handle); });
}
Word FaultDos::Close(Word handle) { return Guard(Call::kClose, [&] { return DosWrapper::Close(handle); }); }
Word FaultDos::Read(Word handle, void* buffer, Word count, Word* done) {
  if (Word error = Check(Call::kRead); error != kOk) {
    *done = 0;
    return error;
  }
  return DosWrapper::Read(handle, buffer, count, done);
}
Word FaultDos::Write(Word handle, const void* buffer, Word count, Word* done) {
  if (Word error = Check(Call::kWrite); error != kOk) {
    *done = 0;
    return error;
  }
  if (!disk_room_ || count == 0) return DosWrapper::Write(handle, buffer, count, done);
  const Word fits = static_cast<Word>(std::min<DWord>(count, *disk_room_));
  *done = 0;
  Word error = fits > 0 ? DosWrapper::Write(handle, buffer, fits, done) : Word{kOk};
  *disk_room_ -= *done;
  return error;
}
Word FaultDos::Seek(Word handle, Byte origin, std::int32_t offset, DWord* position) {
  return Guard(Call::kSeek, [&] { return DosWrapper::Seek(handle, origin, offset, position); });
}
Word FaultDos::Delete(std::string_view path) { return Guard(Call::kDelete, [&] { return DosWrapper::Delete(path); }); }
Word FaultDos::Rename(std::string_view from, std::string_view to) {
  return Guard(Call::kRename, [&] { return DosWrapper::Rename(from, to); });
}
Word FaultDos::GetAttributes(std::string_view path, Word* attr) {
  return Guard(Call::kGetAttributes, [&] { return DosWrapper::GetAttributes(path, attr); });
}
Word FaultDos::SetAttributes(std::string_view path, Word attr) {
  return Guard(Call::kSetAttributes, [&] { return DosWrapper::SetAttributes(path, attr); });
}
Word FaultDos::GetStamp(Word handle, DosStamp* stamp) {
  return Guard(Call::kGetStamp, [&] { return DosWrapper::GetStamp(handle, stamp); });
}
Word FaultDos::SetStamp(Word handle, DosStamp stamp) {
  return Guard(Call::kSetStamp, [&] { return DosWrapper::SetStamp(handle, stamp); });
}
Word FaultDos::Commit(Word handle) { return Guard(Call::kCommit, [&] { return DosWrapper::Commit(handle); }); }
Word FaultDos::ReplaceBegin(std::string_view path, Word* handle) {
  return Guard(Call::kReplaceBegin, [&] { return DosWrapper::ReplaceBegin(path, handle); });
}
// A failed commit or abandon still ends the replacement behind it, as the
// interface promises: the sibling goes and the handle is closed.
Word FaultDos::ReplaceCommit(Word handle) {
  if (Word error = Check(Call::kReplaceCommit); error != kOk) {
    DosWrapper::ReplaceAbandon(handle);
    return error;
  }
  return DosWrapper::ReplaceCommit(handle);
}
Word FaultDos::ReplaceAbandon(Word handle) {
  if (Word error = Check(Call::kReplaceAbandon); error != kOk) {
    DosWrapper::ReplaceAbandon(handle);
    return error;
  }
  return DosWrapper::ReplaceAbandon(handle);
}
Word FaultDos::FindFirst(std::string_view pattern, Word attr, SearchRecord* rec) {
  return Guard(Call::kFindFirst, [&] { return DosWrapper::FindFirst(pattern, attr, rec); });
}
Word FaultDos::FindNext(SearchRecord* rec) { return Guard(Call::kFindNext, [&] { return DosWrapper::FindNext(rec); }); }
Word FaultDos::GetCurrentDir(Byte drive, std::string* path) {
  return Guard(Call::kGetCurrentDir, [&] { return DosWrapper::GetCurrentDir(drive, path); });
}
Word FaultDos::ChangeDir(std::string_view path) { return Guard(Call::kChangeDir, [&] { return DosWrapper::ChangeDir(path); }); }
Word FaultDos::MakeDir(std::string_view path) { return Guard(Call::kMakeDir, [&] { return DosWrapper::MakeDir(path); }); }
Word FaultDos::RemoveDir(std::string_view path) { return Guard(Call::kRemoveDir, [&] { return DosWrapper::RemoveDir(path); }); }
Word FaultDos::GetDiskFree(Byte drive, DiskFree* info) {
  return Guard(Call::kGetDiskFree, [&] { return DosWrapper::GetDiskFree(drive, info); });
}
Word FaultDos::AbsoluteDiskIo(Byte drive, bool write, Word first_sector, Word count, void* buffer) {
  return Guard(Call::kAbsoluteDiskIo, [&] { return DosWrapper::AbsoluteDiskIo(drive, write, first_sector, count, buffer); });
}
Word FaultDos::ResizeMemory(Word segment, Word* paragraphs) {
  return Guard(Call::kResizeMemory, [&] { return DosWrapper::ResizeMemory(segment, paragraphs); });
}
Word FaultDos::AllocateMemory(Word paragraphs, Word* segment) {
  return Guard(Call::kAllocateMemory, [&] { return DosWrapper::AllocateMemory(paragraphs, segment); });
}
Word FaultDos::FreeMemory(Word segment) { return Guard(Call::kFreeMemory, [&] { return DosWrapper::FreeMemory(segment); }); }
Word FaultDos::Exec(std::string_view program, std::string_view tail) {
  return Guard(Call::kExec, [&] { return DosWrapper::Exec(program, tail); });
}
Word FaultDos::CheckProgram(std::string_view program) {
  return Guard(Call::kCheckProgram, [&] { return DosWrapper::CheckProgram(program); });
}
Word FaultDos::HostPath(std::string_view dos_path, std::string* host_path) {
  return Guard(Call::kHostPath, [&] { return DosWrapper::HostPath(dos_path, host_path); });
}

void FaultDos::Terminate(Byte code) {
  target().ConsoleFlush();
  if (terminate_throws_) throw ProgramExit{code};
  target().Terminate(code);
  std::abort();  // a virtual call does not carry [[noreturn]] for the compiler
}

}  // namespace machine
