// The DOS machine: the one seam between the programs and the host.
//
// Everything a DOS program reaches through INT 21h, INT 10h, INT 16h, the
// interrupt vector table, I/O ports and conventional memory is reached
// through this interface. `HostDos` (host_dos.h) plays it on a POSIX host;
// `DosWrapper` and `FaultDos` (fault_dos.h) forward to another machine and
// can fail chosen calls for tests.
//
// Conventions: DOS paths are byte strings in DOS form ("C:\ARCS\X.ARC",
// "\arcstodo.$$$", "X.ARC"); a service returns a `DosError` (kOk for success)
// and delivers its results through out-parameters. A service that meets a
// critical error (write-protected medium, general failure) raises INT 24h
// with the error in the low byte of DI, and fails with kFailOnInt24 when the
// handler answers "fail" (AL = 3).
#ifndef ARCSWEEP_MACHINE_DOS_H_
#define ARCSWEEP_MACHINE_DOS_H_

#include <string>
#include <string_view>
#include <vector>

#include "machine/arena.h"
#include "machine/types.h"

namespace machine {

/// One directory search in progress, as the DTA holds it.
struct SearchRecord {
  DWord search_id = 0;  ///< the machine's snapshot; 0 when no search is open
  Byte attr = 0;
  DosStamp stamp;
  DWord size = 0;
  std::string name;     ///< the entry name as the host spells it
};

/// Where the loader put the program in conventional memory.
struct ProgramLayout {
  Word psp_segment = 0;    ///< program segment prefix; its control block is one paragraph below
  Word stack_segment = 0;  ///< the stack occupies stack_segment:0 .. stack_segment:stack_size
  Word stack_size = 0;
  FarPtr heap_org;         ///< first byte of the heap
  FarPtr heap_end;         ///< end of the heap and of the program's block (paragraph aligned)
};

/// What INT 21h function 36h reports.
struct DiskFree {
  Word sectors_per_cluster = 0;
  Word free_clusters = 0;
  Word bytes_per_sector = 0;
  Word total_clusters = 0;
};

/// An interrupt handler of the program, registered with the machine.
using InterruptHandler = void (*)(Regs& regs);

/// Open modes of INT 21h function 3Dh.
enum OpenMode : Byte { kOpenRead = 0, kOpenWrite = 1, kOpenReadWrite = 2 };

/// Origins of INT 21h function 42h.
enum SeekOrigin : Byte { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

/// What Spawn gives a child of its own instead of sharing it with the parent.
enum SpawnCapture : Word {
  kShareAll = 0,
  /// Standard output and standard error, each to a buffer of its own.
  kCaptureOutput = 1,
  /// Standard output and standard error together to the standard output's
  /// buffer, in the order the child wrote them.
  kCaptureMerged = 2,
  /// The child's screen: its console mirror (DOS_CONSOLE) goes to a buffer.
  kCaptureScreen = 4,
  /// Not a buffer: the start may be made after Spawn has returned (see
  /// Spawn), for a caller that takes a start's error from WaitNext too.
  kStartLater = 8,
};

/// The buffers of a spawned child, as ChildOutput reads them.
enum ChildStream : Byte { kChildStdout = 1, kChildStderr = 2, kChildScreen = 3 };

/// The most ChildOutput hands back at one call.
constexpr DWord kChildOutputPiece = 32768;

class Dos {
 public:
  virtual ~Dos() = default;

  // --- Files (INT 21h) ---------------------------------------------------
  /// 3Ch: creates or truncates path and opens it for reading and writing.
  virtual DosError Create(std::string_view path, Word attr, Word* handle) = 0;
  /// 3Dh: opens an existing file with mode 0 (read) or 2 (read and write).
  virtual DosError Open(std::string_view path, Byte mode, Word* handle) = 0;
  /// 5Bh: creates path as a new file and opens it for reading and writing. kFileExists when any
  /// entry stands at the name (a symlink included, which is never followed), also one another
  /// program made after the lookup: what it did not create it never opens.
  virtual DosError CreateNew(std::string_view path, Word attr, Word* handle) = 0;
  /// 3Dh for a program's own work files and logs: as Open, but a symlink at the last name is never
  /// followed, inside the drive or out; kSymlinkAtName when one stands there (also one put there
  /// between the lookup and the open).
  virtual DosError OpenNoFollow(std::string_view path, Byte mode, Word* handle) = 0;
  /// 3Ch for the same files: as Create (which never follows a symlink at the last name either), but
  /// a symlink there fails with kSymlinkAtName instead of kAccessDenied, so the caller can say why.
  virtual DosError CreateNoFollow(std::string_view path, Word attr, Word* handle) = 0;
  /// 3Eh: closes a handle.
  virtual DosError Close(Word handle) = 0;
  /// 3Fh: reads up to count bytes; *done is 0 at the end of the file.
  virtual DosError Read(Word handle, void* buffer, Word count, Word* done) = 0;
  /// 40h: writes count bytes (count 0 truncates at the position); a full disk
  /// gives success with *done < count, as DOS does.
  virtual DosError Write(Word handle, const void* buffer, Word count, Word* done) = 0;
  /// 42h: moves the file position; *position receives the new one.
  virtual DosError Seek(Word handle, Byte origin, std::int32_t offset, DWord* position) = 0;
  /// 41h: deletes a file.
  virtual DosError Delete(std::string_view path) = 0;
  /// 56h: renames a file or directory.
  virtual DosError Rename(std::string_view from, std::string_view to) = 0;
  /// 4300h: reads the attribute word of a file or directory.
  virtual DosError GetAttributes(std::string_view path, Word* attr) = 0;
  /// 4301h: sets read-only, hidden, system and archive.
  virtual DosError SetAttributes(std::string_view path, Word attr) = 0;
  /// 5700h: the modification stamp of an open file.
  virtual DosError GetStamp(Word handle, DosStamp* stamp) = 0;
  /// 5701h: sets the modification stamp of an open file at once.
  virtual DosError SetStamp(Word handle, DosStamp stamp) = 0;

  // --- Replacing a file --------------------------------------------------
  /// 68h: flushes the file's data and metadata to the disk (fsync).
  virtual DosError Commit(Word handle) = 0;
  /// Opens a new sibling of the existing regular file path for reading and writing: in the host
  /// directory that holds path (after following a symlink at the last name to its target inside the
  /// drive), under a name DOS cannot see, held by this program. kFileNotFound or kPathNotFound when path
  /// is missing, kAccessDenied when it is read-only, a directory or has more than one hard link,
  /// kSharingViolation when another program holds it, kTooManyOpenFiles when all sixteen sibling names of
  /// that directory are in use. First removes leftover siblings of ended programs
  /// in that directory (only those whose hold can be taken).
  virtual DosError ReplaceBegin(std::string_view path, Word* handle) = 0;
  /// Flushes the sibling, gives it the host mode, owner (where the user may), extended attributes
  /// (user.* and the POSIX access lists without fail, else the commit fails; security.* and trusted.*
  /// where the user may) and user.DOSATTRIB of the file it replaces, renames it over that file in one step, flushes the directory and closes the
  /// handle. kAccessDenied when that file was changed since ReplaceBegin (another inode under its name, or its
  /// length, link count, change or modification time moved): what another program wrote there is never
  /// replaced. On failure the sibling is removed, the file is left as it is and the handle closed.
  virtual DosError ReplaceCommit(Word handle) = 0;
  /// Closes the sibling's handle and removes the sibling; the file is unchanged.
  virtual DosError ReplaceAbandon(Word handle) = 0;

  // --- Directories and drives ------------------------------------------------
  /// 4Eh: snapshots the matches of pattern and returns the first.
  virtual DosError FindFirst(std::string_view pattern, Word attr, SearchRecord* rec) = 0;
  /// 4Fh: the next entry of the snapshot; kNoMoreFiles at its end.
  virtual DosError FindNext(SearchRecord* rec) = 0;
  /// 47h: current directory of drive (0 default, 1 = A) without drive and leading "\".
  virtual DosError GetCurrentDir(Byte drive, std::string* path) = 0;
  /// 3Bh: changes the current directory of the path's drive.
  virtual DosError ChangeDir(std::string_view path) = 0;
  /// 39h.
  virtual DosError MakeDir(std::string_view path) = 0;
  /// 3Ah.
  virtual DosError RemoveDir(std::string_view path) = 0;
  /// 19h: the default drive, 0 for A.
  virtual Byte GetDefaultDrive() = 0;
  /// 0Eh: makes drive (0 for A) the default when it is mapped; returns the number of drive letters.
  virtual Byte SelectDrive(Byte drive) = 0;
  /// 36h: space on drive (0 default, 1 = A); kInvalidDrive when unmapped.
  virtual DosError GetDiskFree(Byte drive, DiskFree* info) = 0;
  /// INT 25h/26h: absolute sector access, which reports a critical error itself rather than through
  /// INT 24h. Drives are host folders, so this always fails with kGeneralFailure.
  virtual DiskIoError AbsoluteDiskIo(Byte drive, bool write, Word first_sector, Word count, void* buffer) = 0;

  // --- Process ---------------------------------------------------------------
  /// 30h: AL = major, AH = minor, as a word.
  virtual Word Version() = 0;
  /// 62h plus the loader's record of where the program lies.
  virtual ProgramLayout Layout() = 0;
  /// 4Ah: resizes the block at segment; on failure *paragraphs is the largest possible size.
  virtual DosError ResizeMemory(Word segment, Word* paragraphs) = 0;
  /// 48h: allocates a block; on failure *segment is the largest free size in paragraphs.
  virtual DosError AllocateMemory(Word paragraphs, Word* segment) = 0;
  /// 49h.
  virtual DosError FreeMemory(Word segment) = 0;
  /// 4B00h: runs program (DOS path, at most 63 characters) with the command tail (at most 126).
  virtual DosError Exec(std::string_view program, std::string_view tail) = 0;
  /// The checks of 4B00h without the start (as 4B01h loads without running):
  /// 0 when program names a file the host can start as a program, else the
  /// error Exec would give (2, 3, 5, 11).
  virtual DosError CheckProgram(std::string_view program) = 0;
  /// 4Dh: high byte 0 normal, 1 Ctrl-C, 2 critical error, 3 resident; low byte the exit code.
  virtual Word ChildExitWord() = 0;
  /// 4Ch: ends the program with code. Never returns (test machines throw ProgramExit).
  [[noreturn]] virtual void Terminate(Byte code) = 0;

  // --- Children that run at once ------------------------------------------------
  // A break that reaches this program (SIGINT, SIGTERM or SIGHUP with the machine's handlers in place)
  // is passed on to every spawned child still running.
  /// Starts program as Exec does (the same checks, errors and child setup) without waiting for it;
  /// *child receives its number (1 to 255), which WaitNext reports when it ends. capture (SpawnCapture
  /// flags) sends the child's output and screen to buffers of its own, which ChildOutput reads.
  /// kNotEnoughMemory when SetChildLimit children run already or no buffer can be made;
  /// kInvalidFunction where the host cannot wait for one of several children. With kStartLater a machine
  /// may make the start after Spawn has returned; one that then fails makes the next Spawn that learns
  /// of it start nothing and return its error, and WaitNext report it for that child.
  virtual DosError Spawn(std::string_view program, std::string_view tail, Word capture, Word* child) = 0;
  /// Waits for the next of the running spawned children to end: its number and its exit word (as
  /// ChildExitWord, which then gives it too). kNoMoreFiles when none runs. The error of a start that
  /// failed after Spawn returned comes with that child's number, which is then free again. A child without buffers
  /// is forgotten at once; one with buffers keeps its number until ReleaseChild.
  virtual DosError WaitNext(Word* child, Word* exit_word) = 0;
  /// Up to kChildOutputPiece bytes of the child's buffer stream (ChildStream) from offset; empty at
  /// its end. kInvalidHandle for a number not in use or a stream not captured.
  virtual DosError ChildOutput(Word child, Byte stream, DWord offset, std::string* bytes) = 0;
  /// Drops the buffers of an ended child and frees its number; kInvalidHandle for a running child or
  /// a number not in use.
  virtual DosError ReleaseChild(Word child) = 0;
  /// How many spawned children may run at once; 0 asks for one per CPU, the default. Returns the
  /// limit now in force (1 to 255).
  virtual Word SetChildLimit(Word limit) = 0;

  // --- Interrupts ---------------------------------------------------------------
  /// 35h.
  virtual FarPtr GetVector(Byte number) = 0;
  /// 25h.
  virtual void SetVector(Byte number, FarPtr vector) = 0;
  /// Gives handler an address of its own, so that a vector can name it.
  virtual FarPtr RegisterHandler(InterruptHandler handler) = 0;
  /// Calls the handler at target; an address no handler owns acts as IRET.
  virtual void CallFar(FarPtr target, Regs& regs) = 0;
  /// Raises interrupt number through the vector table. Safe from a signal handler.
  virtual void Interrupt(Byte number, Regs& regs) = 0;

  // --- BIOS and hardware -----------------------------------------------------
  /// INT 10h video services.
  virtual void Int10(Regs& regs) = 0;
  /// INT 16h keyboard services; the machine has no keys waiting.
  virtual void Int16(Regs& regs) = 0;
  virtual Byte InPort(Word port) = 0;
  virtual void OutPort(Word port, Byte value) = 0;
  /// The BIOS tick count, also stored at 0040:006C.
  virtual DWord TickCount() = 0;
  /// Appends characters to the console device that mirrors the screen.
  virtual void ConsoleOut(std::string_view chars) = 0;
  /// Writes out what ConsoleOut gathered.
  virtual void ConsoleFlush() = 0;
  /// Conventional memory.
  virtual Arena& Memory() = 0;

  // --- Host bridge (for the project's own host-side programs) ---------------
  /// The host path a DOS path resolves to (existing names matched as a lookup would).
  virtual DosError HostPath(std::string_view dos_path, std::string* host_path) = 0;
  /// The host identity of the file or directory path names, a symlink at
  /// the last name followed as a lookup follows it. kFileNotFound or
  /// kPathNotFound when it is missing. Every question of the suite about
  /// whether a file is still the one it was goes through here.
  virtual DosError GetHostIdentity(std::string_view path, HostIdentity* identity) = 0;
  /// Holds the directory entry of the existing file path names (its host
  /// folder's device and inode and its name there, a symlink at the last
  /// name followed) against every other program, whatever drive or root
  /// leads to it, until ReleaseEntry or the program's end. The hold is on
  /// the entry, so it lasts across a replacement of the file, and programs
  /// this one starts never meet it. kSharingViolation when another program
  /// holds it (this one included); kFileNotFound or kPathNotFound when it
  /// is missing; kAccessDenied when the host gives no place for holds.
  virtual DosError HoldEntry(std::string_view path, Word* hold) = 0;
  /// Lets go of a hold of HoldEntry; kInvalidHandle when it is none.
  virtual DosError ReleaseEntry(Word hold) = 0;
  /// True when drive (0 default, 1 = A) takes no change: every create,
  /// write, delete, rename and attribute or stamp change there fails with
  /// the critical error "write-protected", as on a write-protected disk;
  /// reading, searching, opens in mode 2 and starting programs work.
  virtual bool WriteProtected(Byte drive) = 0;
  /// The host paths of the entries of pattern's directory (pattern as FindFirst takes it) whose
  /// names match its last name case-insensitively but that DOS cannot show (a blank, a control
  /// character, a reserved character), sorted by host name bytes; so that a program can say what it
  /// passed over; with folders_only, only those that are folders (not through a link). The names
  /// stay invisible to every other call. kPathNotFound as FindFirst.
  virtual DosError HiddenHostNames(std::string_view pattern, bool folders_only, std::vector<std::string>* host_paths) = 0;

  /// INT 21h through registers, for the functions the run time calls that
  /// way (19h, 0Eh, 30h, 36h, 48h, 49h, 4Ah, 62h). Sets the carry flag and
  /// AX to the error on failure, as DOS does.
  void Int21(Regs& regs);
};

/// Thrown by test machines from Terminate.
struct ProgramExit {
  Byte code;
};

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_DOS_H_
