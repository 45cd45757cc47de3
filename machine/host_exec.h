// Starting DOS programs as host processes.
#ifndef ARCSWEEP_MACHINE_HOST_EXEC_H_
#define ARCSWEEP_MACHINE_HOST_EXEC_H_

#include <sys/stat.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "machine/boot_config.h"
#include "machine/dos.h"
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
  /// The child's environment: environ without DOS_DRIVE_x, DOS_CMDLINE and DOS_CWD, then ours.
  std::vector<std::string> ChildEnvironment(std::string_view tail) const;

  const BootConfig& config_;
  HostFiles& files_;
  Word exit_word_ = 0;
  /// The last programs that passed CheckRunnable, as stat saw them then:
  /// a tool alternates between an unpacker and a packer.
  struct Runnable {
    std::string path;
    struct stat st {};
  };
  std::array<Runnable, 4> runnable_{};
  std::size_t next_runnable_ = 0;
};

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_HOST_EXEC_H_
