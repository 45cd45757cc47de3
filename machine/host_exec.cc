#include "machine/host_exec.h"

#include "machine/program_env.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "machine/host_errno.h"

extern char** environ;

namespace machine {

namespace {

constexpr std::size_t kMaxProgram = 63;

/// Host errors of stat, open and of starting a child as the EXEC service
/// reports them: the machine's mapping, and what only a start can meet.
/// Starting a program raises no critical error: a program the host cannot
/// read or run is refused.
DosError ExecErrorOf(int err) {
  switch (err) {
    case ENOMEM:
    case EAGAIN:
      return kNotEnoughMemory;
    case E2BIG:
      return kBadEnvironment;
    case ENOEXEC:
    case ELIBBAD:
      return kBadFormat;
    default: {
      const DosError error = DosErrorOf(err, kFileNotFound);
      return IsCritical(error) || error == kNotSameDevice ? kAccessDenied : error;
    }
  }
}

/// The directory part of a host path ("/" for a name in the root).
std::string ParentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

/// True when a and b describe the same unchanged file.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_uid == b.st_uid &&
         a.st_gid == b.st_gid && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

/// Builds a NULL-terminated array of C strings over strings (which must outlive it).
std::vector<char*> CArray(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

/// What the child of a start needs, all made before it exists.
struct ChildStart {
  const char* path;
  char* const* argv;
  char* const* envp;
  const char* cwd;
  volatile int error = 0;  ///< set by a child that could not start
};

/// The child of vfork: it shares the parent's memory until execve, so it
/// only makes system calls and writes start->error. Every signal is blocked
/// on entry; the break signals, the only ones a machine catches, go back to
/// their default before the new program gets an empty mask (one the parent
/// ignores stays ignored).
[[noreturn]] void RunChild(ChildStart* start) {
  constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP};
  for (int sig : kCaught) {
    struct sigaction now;
    if (sigaction(sig, nullptr, &now) != 0) continue;
    if (now.sa_handler == SIG_DFL || now.sa_handler == SIG_IGN) continue;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
  }
  if (chdir(start->cwd) == 0) {
    close_range(3, ~0U, 0);  // only standard input, output and error pass to the child
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(start->path, start->argv, start->envp);
  }
  start->error = errno;
  _exit(127);
}

/// Starts the child with vfork: the parent waits only until the child has
/// called execve, and nothing of its memory is copied. posix_spawn would do
/// the same, but its child also puts back all 64 signal dispositions, two
/// system calls each, which on this machine took 0.1 ms of every start.
/// The child's pid, or -1 and errno; start->error tells a child that ran
/// but could not start the program.
pid_t StartChild(ChildStart* start) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  const pid_t pid = vfork();
  if (pid == 0) RunChild(start);
  const int err = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return pid;
}

}  // namespace

HostExec::HostExec(const BootConfig& config, HostFiles& files) : config_(config), files_(files) {}

Word HostExec::ExitWordOf(int status) {
  if (WIFEXITED(status)) return static_cast<Word>(WEXITSTATUS(status) & 0xFF);
  if (WIFSIGNALED(status)) {
    switch (WTERMSIG(status)) {
      case SIGINT:
      case SIGTERM:
      case SIGHUP:
      case SIGQUIT:
        return 0x0100;
      default:
        return 0x0200;
    }
  }
  return 0x0200;
}

DosError HostExec::CheckRunnable(const std::string& host_path, const struct stat* known) {
  struct stat st;
  if (known != nullptr) {
    st = *known;
  } else if (stat(host_path.c_str(), &st) != 0) {
    int err = errno;
    if (err != ENOENT) return ExecErrorOf(err);
    // A missing file in a missing directory is "path not found", as DOS says.
    struct stat dir;
    std::string parent = ParentOf(host_path);
    if (stat(parent.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) return kPathNotFound;
    return kFileNotFound;
  }
  if (!S_ISREG(st.st_mode)) return kAccessDenied;
  for (const Runnable& r : runnable_) {
    if (SameFile(st, r.st) && host_path == r.path) return kOk;
  }
  if (access(host_path.c_str(), X_OK) != 0) return kAccessDenied;
  // Only an executable format or a script starts; anything else execve
  // would refuse with ENOEXEC after we could no longer tell it from the
  // child's own exit. A file we may execute but not read is left to the host.
  int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kOk;
  unsigned char head[4] = {0, 0, 0, 0};
  ssize_t got;
  do {
    got = read(fd, head, sizeof head);
  } while (got < 0 && errno == EINTR);
  close(fd);
  bool elf = got == 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0;
  bool script = got >= 2 && head[0] == '#' && head[1] == '!';
  if (!elf && !script) return kBadFormat;
  // An archiver is started once per archive: remember it, so that the next
  // start costs one stat. A file rewritten too fast for its time stamps to
  // tell is still refused by execve (ENOEXEC), only with no check first.
  runnable_[next_runnable_] = Runnable{host_path, st};
  next_runnable_ = (next_runnable_ + 1) % runnable_.size();
  return kOk;
}

std::vector<std::string> HostExec::ChildEnvironment(std::string_view tail) const {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    bool drive = entry.size() >= 12 && entry.substr(0, 10) == "DOS_DRIVE_" && entry[11] == '=' &&
                 entry[10] >= 'A' && entry[10] <= 'Z';
    if (drive || entry.substr(0, 12) == "DOS_CMDLINE=" || entry.substr(0, 8) == "DOS_CWD=") continue;
    env.emplace_back(entry);
  }
  for (int d = 0; d < 26; ++d) {
    // A drive the boot made write-protected is left to the child's boot,
    // which makes it the same way: named, it would be an ordinary drive.
    if (config_.drive_roots[d].empty() || config_.write_protected[d]) continue;
    env.push_back(std::string("DOS_DRIVE_") + static_cast<char>('A' + d) + "=" + config_.drive_roots[d]);
  }
  env.push_back("DOS_CMDLINE=" + std::string(tail));
  std::string cwd;
  const Byte drive = files_.GetDefaultDrive();
  if (files_.GetCurrentDir(0, &cwd) == kOk) {
    env.push_back(std::string("DOS_CWD=") + static_cast<char>('A' + drive) + ":\\" + cwd);
  }
  return env;
}

DosError HostExec::ResolveProgram(std::string_view program, std::string* host) {
  // The run time cuts names to 63 already; a longer one here is refused
  // rather than cut, so that a cut name never starts a different program.
  if (program.size() > kMaxProgram) return kPathNotFound;
  if (program.empty() || program.find('\0') != std::string_view::npos) return kFileNotFound;
  struct stat program_st;
  bool exists = false;
  DosError err = files_.HostPathStat(program, host, &program_st, &exists);
  if (err == kInvalidDrive) return kPathNotFound;
  if (err != kOk) return err;
  return CheckRunnable(*host, exists ? &program_st : nullptr);
}

DosError HostExec::CheckProgram(std::string_view program) {
  std::string host;
  return ResolveProgram(program, &host);
}

DosError HostExec::Exec(std::string_view program, std::string_view tail) {
  std::string host;
  DosError err = ResolveProgram(program, &host);
  if (err != kOk) return err;
  tail = tail.substr(0, kMaxCommandTail);
  tail = tail.substr(0, tail.find_first_of(std::string_view("\r\0", 2)));

  // The child works in the host directory of the current DOS directory:
  // the host names it was entered by, or, when one has changed its case
  // since, the names it resolves to now.
  std::string host_cwd = files_.HostCurrentDir();
  struct stat st;
  if (stat(host_cwd.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::string dos_cwd;
    Byte drive = files_.GetDefaultDrive();
    if (files_.GetCurrentDir(0, &dos_cwd) != kOk) return kPathNotFound;
    err = files_.HostPath(std::string(1, static_cast<char>('A' + drive)) + ":\\" + dos_cwd, &host_cwd);
    if (err != kOk || stat(host_cwd.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
  }

  std::vector<std::string> args = TailWords(tail);
  args.insert(args.begin(), host);
  std::vector<std::string> env = ChildEnvironment(tail);
  std::vector<char*> argv = CArray(args);
  std::vector<char*> envp = CArray(env);

  ChildStart start{host.c_str(), argv.data(), envp.data(), host_cwd.c_str()};
  pid_t pid = StartChild(&start);
  int rc = pid < 0 ? errno : start.error;
  if (pid > 0 && rc != 0) {
    int ignored;
    while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
  }
  if (rc != 0) runnable_.fill(Runnable{});  // every program is checked afresh next time
  // The file was there a moment ago: ENOENT now means its interpreter or loader is missing.
  if (rc == ENOENT) return kBadFormat;
  if (rc != 0) return ExecErrorOf(rc);

  int status = 0;
  pid_t done;
  do {
    done = waitpid(pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  exit_word_ = done == pid ? ExitWordOf(status) : Word{0x0200};
  return kOk;
}

}  // namespace machine
