// The DOS machine played on a POSIX host.
#ifndef ARCSWEEP_MACHINE_HOST_DOS_H_
#define ARCSWEEP_MACHINE_HOST_DOS_H_

#include <memory>
#include <string>

#include "machine/boot_config.h"
#include "machine/dos.h"

namespace machine {

// Declared only, which keeps the host components' headers out of every user of this one. The
// unique_ptr members below can live with incomplete types as long as whatever destroys them is
// compiled where the types are complete.
class HostFiles;
class HostMemory;
class HostVectors;
class HostScreen;
class HostExec;
class HostEntryHolds;

// A front that owns one component per group of services and forwards the Dos interface to them.
// They work on one shared config and one shared arena, and meet only through this class or through
// references Boot hands them. The unique_ptr members make it impossible to copy.
class HostDos : public Dos {
 public:
  /// Builds the machine from config: drives, conventional memory with the
  /// program loaded, environment block and command tail, vectors, screen.
  /// Returns null and a message when config cannot be started.
  static std::unique_ptr<HostDos> Boot(const BootConfig& config, std::string* error);
  // Must stay defined in the .cc file: a destructor generated here would have to delete the
  // incomplete component types.
  ~HostDos() override;

  /// Makes SIGINT, SIGTERM and SIGHUP raise INT 1Bh on this machine.
  void InstallBreakSignals();

  DosError Create(std::string_view path, Word attr, Word* handle) override;
  DosError Open(std::string_view path, Byte mode, Word* handle) override;
  DosError OpenNoFollow(std::string_view path, Byte mode, Word* handle) override;
  DosError CreateNoFollow(std::string_view path, Word attr, Word* handle) override;
  DosError CreateNew(std::string_view path, Word attr, Word* handle) override;
  DosError Close(Word handle) override;
  // The count is a Word, so one call moves at most 65535 bytes, and larger transfers need a loop.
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
  // Callers may rely on this not coming back, so an implementation has to end the process on each
  // path. A Byte fits the 8 bits of a host exit status, so codes 0 to 255 arrive whole.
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
  // On kOk *hold is never 0. A second hold on the same entry gives kSharingViolation even from
  // this machine, so holds do not nest.
  DosError HoldEntry(std::string_view path, Word* hold) override;
  DosError ReleaseEntry(Word hold) override;
  bool WriteProtected(Byte drive) override;
  DosError HiddenHostNames(std::string_view pattern, bool folders_only, std::vector<std::string>* host_paths) override;

  // The reference is good only while the machine lives.
  const BootConfig& config() const { return config_; }

 private:
  // Private because an object without its components is unusable: Boot is the way to get one.
  explicit HostDos(const BootConfig& config);

  // Declared with arena_ ahead of the components, so that both are destroyed after them.
  BootConfig config_;
  Arena arena_;
  // Boot passes this to exec_, which is declared later and so destroyed earlier. Keep that order.
  std::unique_ptr<HostFiles> files_;
  std::unique_ptr<HostMemory> memory_;
  // Built before memory_ although declared after it: Boot sets the order of building, the
  // declarations only that of destruction.
  std::unique_ptr<HostVectors> vectors_;
  std::unique_ptr<HostScreen> screen_;
  std::unique_ptr<HostExec> exec_;
  // Destroyed first of the members. Its destructor releases the holds still open and removes their
  // lock files.
  std::unique_ptr<HostEntryHolds> entry_holds_;
};

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_HOST_DOS_H_
