// Starting DOS programs as host processes.
#ifndef ARCSWEEP_MACHINE_HOST_EXEC_H_
#define ARCSWEEP_MACHINE_HOST_EXEC_H_

#include <sys/stat.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/boot_config.h"
#include "machine/dos.h"
#include "machine/host_capture.h"
#include "machine/host_files.h"

namespace machine {

/// The EXEC service: resolves the program's DOS name through the machine's
/// file services, starts it (vfork and execve) and waits for it.
///
/// The child gets argv[0] = its host path and the tail split at blanks and
/// tabs; the host environment of this process with DOS_DRIVE_x of every
/// mapped drive, DOS_CMDLINE = the tail and DOS_CWD = the current drive and
/// directory in DOS form; the host directory of the current
/// DOS directory as its working directory; our standard input, output and
/// error. No shell is involved anywhere.
class HostExec {
 public:
  /// files resolve names and give the current directory; both must outlive this.
  HostExec(const BootConfig& config, HostFiles& files);

  /// 4B00h: kOk when the child ran (ChildExitWord then tells how it ended),
  /// else the DOS error: kFileNotFound missing, kPathNotFound directory
  /// missing, kAccessDenied a directory or not executable, kBadFormat not a
  /// format the host runs, kNotEnoughMemory no memory for the process. A
  /// program name over 63 characters is refused (kPathNotFound); the tail is
  /// cut to 126 and at a CR or NUL.
  DosError Exec(std::string_view program, std::string_view tail);
  /// The checks of Exec without the start: kOk when program names a file the
  /// host can start as a program, else the error Exec would give for it.
  DosError CheckProgram(std::string_view program);
  /// 4Dh: the exit word of the last child (unchanged by a failed Exec).
  Word ChildExitWord() const { return exit_word_; }

  /// The services of children that run at once (see Dos). A captured
  /// output goes to a CaptureBuffer (bounded memory however much the child
  /// writes), given to the child as its standard output or error; a
  /// captured screen is such a buffer too, which the child's machine opens
  /// as its console through DOS_CONSOLE=/proc/<our pid>/fd/<n>, so that the
  /// programs it starts in turn mirror their screens there as well.
  ///
  /// Without kStartLater every start is made on the calling thread. With
  /// it, the first start of a program is still made there, as Exec makes
  /// it, so that every refusal of the program reaches Spawn's caller; later
  /// starts of the same unchanged file are handed to a few starter threads
  /// (every signal blocked there), and Spawn returns without waiting for
  /// the child's exec. Such a start can still fail for want of memory or
  /// processes, or a script's interpreter gone since: the next Spawn that
  /// learns of it starts nothing and returns that error, and WaitNext
  /// reports it for the child (its number in *child) and forgets the child.
  DosError Spawn(std::string_view program, std::string_view tail, Word capture, Word* child);
  DosError WaitNext(Word* child, Word* exit_word);
  DosError ChildOutput(Word child, Byte stream, DWord offset, std::string* bytes);
  DosError ReleaseChild(Word child);
  Word SetChildLimit(Word limit);
  /// Closes the buffers; children still running are left to run.
  ~HostExec();

  /// The exit word of a waitpid status: n for exit(n), 0100h for SIGINT,
  /// SIGTERM, SIGHUP and SIGQUIT, 0200h for any other signal.
  static Word ExitWordOf(int wait_status);

 private:
  /// Checks that host_path is a file the host can start; kOk or the DOS error.
  /// known: what stat gave for it a moment ago, or null. One of the last
  /// few files that passed, with the same inode, mode, owner, size and
  /// change times, is not opened and read again.
  DosError CheckRunnable(const std::string& host_path, const struct stat* known);
  /// Resolves program's DOS name to *host and checks it as CheckRunnable does.
  DosError ResolveProgram(std::string_view program, std::string* host);
  /// The child's environment: environ without DOS_DRIVE_x, DOS_CMDLINE and DOS_CWD, then ours;
  /// a console other than "" replaces DOS_CONSOLE.
  std::vector<std::string> ChildEnvironment(std::string_view tail, std::string_view console = {}) const;

  /// What a start needs, made before the child exists.
  struct Launch {
    std::string host;
    std::string cwd;
    std::vector<std::string> args;
    std::vector<std::string> env;
  };
  /// The checks of Exec and the child's setup; kOk or the DOS error.
  DosError Prepare(std::string_view program, std::string_view tail, std::string_view console, Launch* launch);
  /// Starts launch with out_fd and err_fd (-1: ours) as its standard output
  /// and error; break_slot >= 0 receives the pid before any signal can come.
  DosError Start(Launch& launch, int out_fd, int err_fd, int break_slot, pid_t* pid);
  /// Marks host as started once (see Spawn): later starts may go to the starter.
  void MarkStarted(const std::string& host);

  /// A start handed to the starter thread, and what became of it.
  struct Handoff {
    Launch launch;
    int out_fd = -1;
    int err_fd = -1;
    int break_slot = -1;
    std::size_t index = 0;  ///< in children_
    unsigned breaks = 0;    ///< BreaksPassedOn when the start was handed over
    pid_t pid = -1;
    int pidfd = -1;
    DosError error = kOk;
  };
  class Starter;
  /// Takes the results of the starts made on the starters so far: each
  /// child gets its process descriptor, or its start's error to report.
  /// The first error, or kOk.
  DosError CollectStarts();
  /// A spawned child: running while pidfd >= 0; its number is its index + 1.
  struct Spawned {
    bool in_use = false;
    pid_t pid = 0;
    int pidfd = -1;
    int break_slot = -1;
    std::array<CaptureBuffer, 3> buffers{};  ///< by ChildStream - 1
    bool starting = false;     ///< handed to the starter, not yet collected
    DosError start_error = kOk;  ///< a handed start that failed, for WaitNext
    bool Buffered() const {
      return buffers[0].valid() || buffers[1].valid() || buffers[2].valid();
    }
  };
  Spawned* Child(Word child);
  /// An empty buffer: one a released child left, or a new one; invalid when none can be made.
  CaptureBuffer TakeBuffer();
  /// Empties buffer and keeps it for the next child (closes it when enough wait).
  void GiveBackBuffer(CaptureBuffer& buffer);
  /// Spills the buffers of the running children that hold too much in
  /// memory; at most every few tens of milliseconds, so that it costs
  /// nothing per child.
  void SpillBuffers();

  const BootConfig& config_;
  HostFiles& files_;
  Word exit_word_ = 0;
  /// The last programs that passed CheckRunnable, as stat saw them then:
  /// a tool alternates between an unpacker and a packer.
  struct Runnable {
    std::string path;
    struct stat st {};
    bool started = false;  ///< it has been started once as it is
  };
  std::array<Runnable, 4> runnable_{};
  std::size_t next_runnable_ = 0;
  bool resolved_started_ = false;  ///< the program CheckRunnable last passed has started before

  std::vector<Spawned> children_;
  std::vector<CaptureBuffer> spare_buffers_;
  long long next_spill_check_ = 0;  ///< monotonic milliseconds
  Word child_limit_ = 0;  ///< 0 until set: one per CPU
  Word running_ = 0;
  bool pidfds_checked_ = false;
  std::unique_ptr<Starter> starter_;
  bool starter_failed_ = false;  ///< no thread could be made: every start is made here
};

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_HOST_EXEC_H_
