// The glue of the host machine: builds the components at boot and forwards
// every service to the one that plays it.
#include "machine/host_dos.h"

#include <cstdlib>

#include "machine/host_entry_holds.h"
#include "machine/host_exec.h"
#include "machine/host_files.h"
#include "machine/host_identity.h"
#include "machine/host_memory.h"
#include "machine/host_screen.h"
#include "machine/host_signals.h"
#include "machine/host_vectors.h"
#include "machine/program_env.h"

namespace machine {

namespace {

// The machine's own INT 23h: ends the program the way a Ctrl-C ends it, so
// that the parent sees a Ctrl-C end (exit word 0100h on this host: death by
// SIGINT).
void EndByCtrlC(Dos& machine) {
  // A death by signal runs no exit handlers or destructors, so text the screen still holds has to
  // go out before EndBySigint.
  machine.ConsoleFlush();
  EndBySigint();
  machine.Terminate(0);  // not reached unless SIGINT could not end us
}

}  // namespace

// Only copies config. The component pointers stay null until Boot fills them, so nothing may call
// a service on the object before that.
HostDos::HostDos(const BootConfig& config) : config_(config) {}

// The body runs before the members are destroyed, so the break signals are let go while the
// vectors and the arena still exist.
HostDos::~HostDos() { ReleaseBreakSignals(this); }

// Builds in dependency order and returns null at the first check that fails. By then dos may own a
// half-built machine, which its unique_ptr destroys, so the destructor has to cope with components
// that are still null.
std::unique_ptr<HostDos> HostDos::Boot(const BootConfig& config, std::string* error) {
  // Both checks come before anything is built. The drives go first, and when they fail the command
  // tail is not looked at, so error tells of one problem only.
  if (!config.ValidateDrives(error) || !CommandTailFits(config, error)) return nullptr;
  std::unique_ptr<HostDos> dos(new HostDos(config));
  // The object stays where it is when dos is moved out to the caller, so this pointer can be kept
  // by the on_critical callback below.
  HostDos* self = dos.get();
  // The vectors come before the memory: the PSP records INT 22h..24h.
  self->vectors_ = std::make_unique<HostVectors>(self->arena_, *self, &EndByCtrlC);
  // The components get config_, the machine's own copy, and not the argument, which need not
  // outlive this call.
  self->screen_ = std::make_unique<HostScreen>(self->config_, self->arena_);
  self->memory_ = std::make_unique<HostMemory>(self->config_, self->arena_);
  // Has to exist before the DOS_CWD search and before exec_, which both use it.
  self->files_ = std::make_unique<HostFiles>(self->config_);
  self->entry_holds_ = std::make_unique<HostEntryHolds>();
  // A child of the machine takes its parent's current drive and directory
  // when DOS_CWD names the directory it was started in.
  bool parent_cwd = false;
  // The first DOS_CWD= entry decides, even when TakeDosCwd refuses it: the loop stops there and
  // later duplicates are not tried. The prefix is 8 characters, so "DOS_CWD=C:\ARCS" passes on
  // "C:\ARCS". An entry shorter than that simply does not match.
  for (const std::string& entry : config.host_env) {
    if (entry.compare(0, 8, "DOS_CWD=") == 0) {
      parent_cwd = self->files_->TakeDosCwd(std::string_view(entry).substr(8));
      break;
    }
  }
  // The configured working directory is checked only when no DOS_CWD was taken, so a bad one does
  // not stop a child that has its parent's directory.
  if (!parent_cwd && !config.ValidateWorkingDir(error)) return nullptr;
  self->exec_ = std::make_unique<HostExec>(self->config_, *self->files_);
  // Turns a critical error of the file component into INT 24h. The handler answers in AL of the
  // same regs: 3 (fail) gives true, and each other answer gives false.
  self->files_->on_critical = [self](Byte code) {
    Regs regs;
    // AH carries the flags 38h and AL the default drive, so default drive 2 gives AX = 3802h.
    regs.ax = static_cast<Word>(0x3800 | self->files_->GetDefaultDrive());  // disk error; fail, retry, ignore allowed
    regs.di = code;
    // Goes through the same vectors that SetVector changes, so a handler the program installed is
    // the one asked.
    self->Interrupt(0x24, regs);
    return regs.al() == 3;
  };
  return dos;
}

// The file services add nothing here: arguments, results and errors pass through files_ unchanged,
// and the screen is not flushed for them.
DosError HostDos::Create(std::string_view path, Word attr, Word* handle) { return files_->Create(path, attr, handle); }
DosError HostDos::Open(std::string_view path, Byte mode, Word* handle) { return files_->Open(path, mode, handle); }
DosError HostDos::OpenNoFollow(std::string_view path, Byte mode, Word* handle) {
  return files_->OpenNoFollow(path, mode, handle);
}
DosError HostDos::CreateNoFollow(std::string_view path, Word attr, Word* handle) {
  return files_->CreateNoFollow(path, attr, handle);
}
DosError HostDos::CreateNew(std::string_view path, Word attr, Word* handle) { return files_->CreateNew(path, attr, handle); }
DosError HostDos::Close(Word handle) { return files_->Close(handle); }
DosError HostDos::Read(Word handle, void* buffer, Word count, Word* done) {
  return files_->Read(handle, buffer, count, done);
}
DosError HostDos::Write(Word handle, const void* buffer, Word count, Word* done) {
  return files_->Write(handle, buffer, count, done);
}
DosError HostDos::Seek(Word handle, Byte origin, std::int32_t offset, DWord* position) {
  return files_->Seek(handle, origin, offset, position);
}
DosError HostDos::Delete(std::string_view path) { return files_->Delete(path); }
DosError HostDos::Rename(std::string_view from, std::string_view to) { return files_->Rename(from, to); }
DosError HostDos::GetAttributes(std::string_view path, Word* attr) { return files_->GetAttributes(path, attr); }
DosError HostDos::SetAttributes(std::string_view path, Word attr) { return files_->SetAttributes(path, attr); }
DosError HostDos::GetStamp(Word handle, DosStamp* stamp) { return files_->GetStamp(handle, stamp); }
DosError HostDos::SetStamp(Word handle, DosStamp stamp) { return files_->SetStamp(handle, stamp); }
DosError HostDos::Commit(Word handle) { return files_->Commit(handle); }
DosError HostDos::ReplaceBegin(std::string_view path, Word* handle) { return files_->ReplaceBegin(path, handle); }
DosError HostDos::ReplaceCommit(Word handle) { return files_->ReplaceCommit(handle); }
DosError HostDos::ReplaceAbandon(Word handle) { return files_->ReplaceAbandon(handle); }
DosError HostDos::FindFirst(std::string_view pattern, Word attr, SearchRecord* rec) {
  return files_->FindFirst(pattern, attr, rec);
}
DosError HostDos::FindNext(SearchRecord* rec) { return files_->FindNext(rec); }
DosError HostDos::GetCurrentDir(Byte drive, std::string* path) { return files_->GetCurrentDir(drive, path); }
DosError HostDos::ChangeDir(std::string_view path) { return files_->ChangeDir(path); }
DosError HostDos::MakeDir(std::string_view path) { return files_->MakeDir(path); }
DosError HostDos::RemoveDir(std::string_view path) { return files_->RemoveDir(path); }
Byte HostDos::GetDefaultDrive() { return files_->GetDefaultDrive(); }
Byte HostDos::SelectDrive(Byte drive) { return files_->SelectDrive(drive); }
DosError HostDos::GetDiskFree(Byte drive, DiskFree* info) { return files_->GetDiskFree(drive, info); }
DiskIoError HostDos::AbsoluteDiskIo(Byte drive, bool write, Word first_sector, Word count, void* buffer) {
  return files_->AbsoluteDiskIo(drive, write, first_sector, count, buffer);
}
DosError HostDos::HostPath(std::string_view dos_path, std::string* host_path) {
  return files_->HostPath(dos_path, host_path);
}
DosError HostDos::GetHostIdentity(std::string_view path, HostIdentity* identity) {
  return HostIdentityOf(*files_, path, identity);
}
// The path is resolved on this machine's own drives by files_, while the hold is kept by
// entry_holds_, whose number is good only for ReleaseEntry on the same machine.
DosError HostDos::HoldEntry(std::string_view path, Word* hold) { return entry_holds_->Hold(*files_, path, hold); }
DosError HostDos::ReleaseEntry(Word hold) { return entry_holds_->Release(hold); }
bool HostDos::WriteProtected(Byte drive) { return files_->WriteProtected(drive); }
DosError HostDos::HiddenHostNames(std::string_view pattern, bool folders_only, std::vector<std::string>* host_paths) {
  return files_->HiddenHostNames(pattern, folders_only, host_paths);
}

Word HostDos::Version() {
  // Major goes in the low byte and minor in the high byte, as INT 21h function 30h returns them in
  // AL and AH: major 3 with minor 30 gives 1E03h.
  return static_cast<Word>(config_.version_minor << 8 | config_.version_major);
}
ProgramLayout HostDos::Layout() { return memory_->Layout(); }
DosError HostDos::ResizeMemory(Word segment, Word* paragraphs) { return memory_->ResizeMemory(segment, paragraphs); }
DosError HostDos::AllocateMemory(Word paragraphs, Word* segment) {
  return memory_->AllocateMemory(paragraphs, segment);
}
DosError HostDos::FreeMemory(Word segment) { return memory_->FreeMemory(segment); }

DosError HostDos::Exec(std::string_view program, std::string_view tail) {
  // Text still held here would otherwise appear after what the started program writes.
  ConsoleFlush();
  return exec_->Exec(program, tail);
}
DosError HostDos::CheckProgram(std::string_view program) { return exec_->CheckProgram(program); }
Word HostDos::ChildExitWord() {
  ConsoleFlush();
  return exec_->ChildExitWord();
}
// std::exit does not unwind the stack, so a machine owned by a local unique_ptr is not destroyed.
// Nothing later can be relied on to write the held text, hence the flush here. Entry holds still
// in place end with the process, when the kernel drops their locks.
void HostDos::Terminate(Byte code) {
  ConsoleFlush();
  std::exit(code);
}

// What this program put on its screen comes before the child's.
DosError HostDos::Spawn(std::string_view program, std::string_view tail, Word capture, Word* child) {
  ConsoleFlush();
  return exec_->Spawn(program, tail, capture, child);
}
DosError HostDos::WaitNext(Word* child, Word* exit_word) {
  // Without this the program's last text would stay unseen for as long as the wait takes.
  ConsoleFlush();
  return exec_->WaitNext(child, exit_word);
}
DosError HostDos::ChildOutput(Word child, Byte stream, DWord offset, std::string* bytes) {
  return exec_->ChildOutput(child, stream, offset, bytes);
}
DosError HostDos::ReleaseChild(Word child) { return exec_->ReleaseChild(child); }
Word HostDos::SetChildLimit(Word limit) { return exec_->SetChildLimit(limit); }

FarPtr HostDos::GetVector(Byte number) { return vectors_->GetVector(number); }
void HostDos::SetVector(Byte number, FarPtr vector) { vectors_->SetVector(number, vector); }
// Gives a C++ handler an address in the form that SetVector and CallFar take.
FarPtr HostDos::RegisterHandler(InterruptHandler handler) { return vectors_->RegisterHandler(handler); }
void HostDos::CallFar(FarPtr target, Regs& regs) { vectors_->CallFar(target, regs); }
void HostDos::Interrupt(Byte number, Regs& regs) { vectors_->Interrupt(number, regs); }

void HostDos::Int10(Regs& regs) { screen_->Int10(regs); }

// The keyboard never has a key: reads return at once with AX = 0, checks
// report none (ZF set), the shift state is the byte at 0040:0017.
void HostDos::Int16(Regs& regs) {
  // Functions 10h to 12h, the enhanced keyboard's forms, get the same answers as 00h to 02h.
  switch (regs.ah()) {
    case 0x00:
    case 0x10:
      regs.ax = 0;
      return;
    case 0x01:
    case 0x11:
      // Only the zero flag changes and AX keeps the caller's value. A program that polls until a
      // key is there goes on polling.
      regs.set_zero(true);
      return;
    case 0x02:
    case 0x12:
      // Only AL is set, so AH still holds the function number on return.
      regs.set_al(arena_.ReadByte(0x0040, 0x17));
      return;
    default:
      // Any other function leaves the registers as they came, so the caller sees its own AX again.
      return;
  }
}

Byte HostDos::InPort(Word port) { return screen_->InPort(port); }
void HostDos::OutPort(Word port, Byte value) { screen_->OutPort(port, value); }
DWord HostDos::TickCount() { return screen_->TickCount(); }
// Text may wait in the screen component until ConsoleFlush, so a new service that starts a program
// or ends this one must flush first, as Exec, Spawn and Terminate do.
void HostDos::ConsoleOut(std::string_view chars) { screen_->ConsoleOut(chars); }
void HostDos::ConsoleFlush() { screen_->ConsoleFlush(); }
// The one arena that the vectors, screen and memory components were built on, so a write through
// this reference is seen by them, and by Int16 at 0040:0017.
Arena& HostDos::Memory() { return arena_; }

}  // namespace machine
