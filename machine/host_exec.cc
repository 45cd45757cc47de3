#include "machine/host_exec.h"

#include "machine/program_env.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/eventfd.h>
#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "machine/host_errno.h"
#include "machine/host_signals.h"

extern char** environ;

namespace machine {

namespace {

constexpr std::size_t kMaxProgram = 63;
constexpr Word kMaxChildren = 255;
/// Threads that start children (see Spawn): on this machine two made twice
/// the starts a second of one, three 2.6 times, four no more than three.
constexpr unsigned kStarters = 3;
/// How often the buffers of running children are looked at for a spill.
constexpr int kSpillCheckMs = 50;

long long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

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
  int out_fd = -1;         ///< the child's standard output when >= 0
  int err_fd = -1;         ///< the child's standard error when >= 0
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
  const bool streams = (start->out_fd < 0 || dup2(start->out_fd, STDOUT_FILENO) >= 0) &&
                       (start->err_fd < 0 || dup2(start->err_fd, STDERR_FILENO) >= 0);
  if (streams && chdir(start->cwd) == 0) {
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
/// but could not start the program. A break_slot >= 0 gets the pid before
/// the signals are let in again, so that a break reaches the child.
pid_t StartChild(ChildStart* start, int break_slot) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  const pid_t pid = vfork();
  if (pid == 0) RunChild(start);
  const int err = errno;
  if (break_slot >= 0 && pid > 0 && start->error == 0) SetBreakSlot(break_slot, pid);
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
  resolved_started_ = false;
  for (const Runnable& r : runnable_) {
    if (SameFile(st, r.st) && host_path == r.path) {
      resolved_started_ = r.started;
      return kOk;
    }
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

std::vector<std::string> HostExec::ChildEnvironment(std::string_view tail, std::string_view console) const {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    bool drive = entry.size() >= 12 && entry.substr(0, 10) == "DOS_DRIVE_" && entry[11] == '=' &&
                 entry[10] >= 'A' && entry[10] <= 'Z';
    if (drive || entry.substr(0, 12) == "DOS_CMDLINE=" || entry.substr(0, 8) == "DOS_CWD=") continue;
    if (!console.empty() && entry.substr(0, 12) == "DOS_CONSOLE=") continue;
    env.emplace_back(entry);
  }
  if (!console.empty()) env.push_back("DOS_CONSOLE=" + std::string(console));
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

DosError HostExec::Prepare(std::string_view program, std::string_view tail, std::string_view console,
                           Launch* launch) {
  DosError err = ResolveProgram(program, &launch->host);
  if (err != kOk) return err;
  tail = tail.substr(0, kMaxCommandTail);
  tail = tail.substr(0, tail.find_first_of(std::string_view("\r\0", 2)));

  // The child works in the host directory of the current DOS directory:
  // the host names it was entered by, or, when one has changed its case
  // since, the names it resolves to now.
  // The resolver has just looked at it: a directory then needs no second
  // stat; anything else is looked at again as the child's chdir will see it.
  struct stat st {};
  launch->cwd = files_.HostCurrentDir(&st);
  const bool known_dir = !launch->cwd.empty() && S_ISDIR(st.st_mode);
  if (!known_dir && (stat(launch->cwd.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    std::string dos_cwd;
    Byte drive = files_.GetDefaultDrive();
    if (files_.GetCurrentDir(0, &dos_cwd) != kOk) return kPathNotFound;
    err = files_.HostPath(std::string(1, static_cast<char>('A' + drive)) + ":\\" + dos_cwd, &launch->cwd);
    if (err != kOk || stat(launch->cwd.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
  }

  launch->args = TailWords(tail);
  launch->args.insert(launch->args.begin(), launch->host);
  launch->env = ChildEnvironment(tail, console);
  return kOk;
}

namespace {

/// Starts launch's program; the errno of a start that failed (its child
/// reaped), else 0 with *pid the child's.
int StartLaunch(const char* host, std::vector<std::string>& args, std::vector<std::string>& env, const char* cwd,
                int out_fd, int err_fd, int break_slot, pid_t* pid) {
  std::vector<char*> argv = CArray(args);
  std::vector<char*> envp = CArray(env);
  ChildStart start{host, argv.data(), envp.data(), cwd, out_fd, err_fd};
  *pid = StartChild(&start, break_slot);
  const int rc = *pid < 0 ? errno : start.error;
  if (*pid > 0 && rc != 0) {
    int ignored;
    while (waitpid(*pid, &ignored, 0) < 0 && errno == EINTR) {
    }
  }
  return rc;
}

/// The DOS error of a start that failed with errno rc.
DosError StartErrorOf(int rc) {
  // The file was there a moment ago: ENOENT now means its interpreter or loader is missing.
  return rc == ENOENT ? kBadFormat : ExecErrorOf(rc);
}

/// A process descriptor for the child pid, or -1 with the child ended and
/// reaped (no descriptor left to wait for it among others: it is not left
/// unwatched) and *error the DOS error.
int WatchChild(pid_t pid, int break_slot, DosError* error) {
  // The pid stays ours until it is reaped, so the descriptor names this child.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) return pidfd;
  const int open_error = errno;
  FreeBreakSlot(break_slot);
  kill(pid, SIGKILL);
  int ignored;
  while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
  }
  *error = open_error == ENOSYS ? kInvalidFunction : ExecErrorOf(open_error);
  return -1;
}

}  // namespace

DosError HostExec::Start(Launch& launch, int out_fd, int err_fd, int break_slot, pid_t* pid) {
  const int rc = StartLaunch(launch.host.c_str(), launch.args, launch.env, launch.cwd.c_str(), out_fd, err_fd,
                             break_slot, pid);
  if (rc != 0) {
    runnable_.fill(Runnable{});  // every program is checked afresh next time
    return StartErrorOf(rc);
  }
  return kOk;
}

void HostExec::MarkStarted(const std::string& host) {
  for (Runnable& r : runnable_) {
    if (r.path == host) r.started = true;
  }
}

// --- The starter threads ---------------------------------------------------------

/// A few threads that make the starts handed to them, each its own: the
/// parent of a vfork waits until the child has called execve, and while
/// some of them wait so, the others start more children and the main line
/// shows and readies archives. They run with every signal blocked, so that
/// a break is always handled on the main line, and touch nothing of the
/// machine but the break slots. Once a start has failed, the starts handed
/// over after it are not made (they fail with its error) until the main
/// line has taken that failure.
class HostExec::Starter {
 public:
  /// Throws std::system_error when no thread or event can be made.
  explicit Starter(unsigned threads) {
    done_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (done_ < 0) throw std::system_error(errno, std::generic_category());
    // Made with every signal blocked, the threads keep them blocked.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    try {
      for (unsigned i = 0; i < threads; ++i) threads_.emplace_back(&Starter::Run, this);
    } catch (...) {
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      Stop();
      close(done_);
      throw;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  ~Starter() {
    Stop();
    close(done_);
  }

  /// Starts handed over and not taken yet (main line only).
  unsigned pending() const { return pending_; }
  /// Readable once a start handed over is made.
  int done_fd() const { return done_; }
  /// Hands a start over.
  void Post(Handoff&& job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(job));
    }
    ++pending_;
    work_.notify_one();
  }
  /// The starts made since the last call.
  std::vector<Handoff> Take() {
    std::vector<Handoff> out;
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint64_t count;
    while (read(done_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    out.swap(made_);
    for (const Handoff& job : out) {
      if (job.error != kOk) failed_ = kOk;  // the main line knows of it now
    }
    pending_ -= static_cast<unsigned>(out.size());
    return out;
  }
  /// Ends the threads once each has made the start it is in; the starts not
  /// begun fail, so that every start handed over is taken.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    for (Handoff& job : queue_) {
      FreeBreakSlot(job.break_slot);
      job.error = kInvalidFunction;
      made_.push_back(std::move(job));
    }
    queue_.clear();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      Handoff job = std::move(queue_.front());
      queue_.pop_front();
      const DosError earlier = failed_;
      lock.unlock();
      if (earlier != kOk) {
        FreeBreakSlot(job.break_slot);
        job.error = earlier;
      } else {
        Make(job);
      }
      lock.lock();
      if (job.error != kOk && failed_ == kOk) failed_ = job.error;
      made_.push_back(std::move(job));
      const std::uint64_t one = 1;
      while (write(done_, &one, sizeof one) < 0 && errno == EINTR) {
      }
    }
  }
  static void Make(Handoff& job) {
    Launch& l = job.launch;
    const int rc = StartLaunch(l.host.c_str(), l.args, l.env, l.cwd.c_str(), job.out_fd, job.err_fd, job.break_slot,
                               &job.pid);
    if (rc != 0) {
      FreeBreakSlot(job.break_slot);
      job.error = StartErrorOf(rc);
      return;
    }
    // A break passed on since the start was handed over may have missed its slot.
    if (BreaksPassedOn() != job.breaks) kill(job.pid, LastBreakSignal());
    job.pidfd = WatchChild(job.pid, job.break_slot, &job.error);
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::vector<std::thread> threads_;
  std::deque<Handoff> queue_;
  std::vector<Handoff> made_;
  int done_ = -1;
  unsigned pending_ = 0;  ///< main line only
  DosError failed_ = kOk;  ///< a failed start the main line has not taken
  bool stop_ = false;
};

DosError HostExec::CollectStarts() {
  if (!starter_ || starter_->pending() == 0) return kOk;
  DosError first = kOk;
  for (Handoff& job : starter_->Take()) {
    Spawned& c = children_[job.index];
    c.starting = false;
    if (job.error != kOk) {
      c.break_slot = -1;  // the starter gave it back
      c.start_error = job.error;
      runnable_.fill(Runnable{});  // every program is checked afresh next time
      if (first == kOk) first = job.error;
      continue;
    }
    c.pid = job.pid;
    c.pidfd = job.pidfd;
  }
  return first;
}

DosError HostExec::Exec(std::string_view program, std::string_view tail) {
  Launch launch;
  DosError err = Prepare(program, tail, {}, &launch);
  pid_t pid = -1;
  if (err == kOk) err = Start(launch, -1, -1, -1, &pid);
  if (err != kOk) return err;

  int status = 0;
  pid_t done;
  do {
    done = waitpid(pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  exit_word_ = done == pid ? ExitWordOf(status) : Word{0x0200};
  return kOk;
}

// --- Children that run at once -------------------------------------------------

HostExec::~HostExec() {
  // A starter may be inside a start that writes to a buffer of ours.
  if (starter_) {
    starter_->Stop();
    CollectStarts();
    starter_.reset();
  }
  for (Spawned& c : children_) {
    if (!c.in_use) continue;
    if (c.break_slot >= 0) FreeBreakSlot(c.break_slot);
    if (c.pidfd >= 0) close(c.pidfd);
    for (CaptureBuffer& b : c.buffers) b.Close();
  }
  for (CaptureBuffer& b : spare_buffers_) b.Close();
}

Word HostExec::SetChildLimit(Word limit) {
  if (limit == 0) {
    cpu_set_t cpus;
    long count = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : sysconf(_SC_NPROCESSORS_ONLN);
    limit = static_cast<Word>(std::clamp<long>(count, 1, kMaxChildren));
  }
  child_limit_ = std::min<Word>(limit, kMaxChildren);
  return child_limit_;
}

HostExec::Spawned* HostExec::Child(Word child) {
  if (child == 0 || child > children_.size() || !children_[child - 1].in_use) return nullptr;
  return &children_[child - 1];
}

CaptureBuffer HostExec::TakeBuffer() {
  CaptureBuffer buffer;
  if (spare_buffers_.empty()) {
    buffer.Open();
    return buffer;
  }
  buffer = spare_buffers_.back();
  spare_buffers_.pop_back();
  return buffer;
}

void HostExec::GiveBackBuffer(CaptureBuffer& buffer) {
  // A kept buffer is emptied now; every writer appends, so the next child's
  // output starts at its beginning.
  if (spare_buffers_.size() < 3u * child_limit_ && buffer.Reset()) {
    spare_buffers_.push_back(buffer);
  } else {
    buffer.Close();
  }
  buffer = CaptureBuffer{};
}

void HostExec::SpillBuffers() {
  const long long now = NowMs();
  if (now < next_spill_check_) return;
  next_spill_check_ = now + kSpillCheckMs;
  for (Spawned& c : children_) {
    if (!c.in_use || c.pidfd < 0) continue;
    for (CaptureBuffer& b : c.buffers) {
      if (b.valid()) b.Spill();
    }
  }
}

DosError HostExec::Spawn(std::string_view program, std::string_view tail, Word capture, Word* child) {
  // A start handed over before that failed: nothing more starts now.
  if (DosError earlier = CollectStarts(); earlier != kOk) return earlier;
  if (child_limit_ == 0) SetChildLimit(0);
  if (running_ >= child_limit_) return kNotEnoughMemory;
  if (!pidfds_checked_) {
    // A kernel without process descriptors is found before anything starts.
    const int self = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
    if (self < 0 && errno == ENOSYS) return kInvalidFunction;
    if (self >= 0) close(self);
    pidfds_checked_ = true;
  }
  std::size_t index = 0;
  while (index < children_.size() && children_[index].in_use) ++index;
  if (index == kMaxChildren) return kNotEnoughMemory;

  // The buffers first: the screen's name goes into the child's environment.
  Spawned made;
  auto drop = [&made, this] {
    for (CaptureBuffer& b : made.buffers) {
      if (b.valid()) GiveBackBuffer(b);
    }
    if (made.break_slot >= 0) FreeBreakSlot(made.break_slot);
  };
  const bool merged = (capture & kCaptureMerged) != 0;
  const bool output = merged || (capture & kCaptureOutput) != 0;
  const int wanted[3] = {output, output && !merged, (capture & kCaptureScreen) != 0};
  for (int i = 0; i < 3; ++i) {
    if (!wanted[i]) continue;
    made.buffers[i] = TakeBuffer();
    if (!made.buffers[i].valid()) {
      drop();
      return kNotEnoughMemory;
    }
  }
  std::string console;
  if (made.buffers[2].valid()) {
    console = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(made.buffers[2].fd);
  }
  made.break_slot = ClaimBreakSlot();
  if (made.break_slot < 0) {
    drop();
    return kNotEnoughMemory;
  }

  Launch launch;
  DosError err = Prepare(program, tail, console, &launch);
  const int out = made.buffers[0].fd;
  const int err_out = merged ? made.buffers[0].fd : made.buffers[1].fd;
  if (err != kOk) {
    drop();
    return err;
  }
  const bool later = (capture & kStartLater) != 0 && resolved_started_;
  if (later && !starter_ && !starter_failed_) {
    try {
      starter_ = std::make_unique<Starter>(std::min<unsigned>(kStarters, child_limit_));
    } catch (const std::exception&) {
      starter_failed_ = true;  // every start is made here, as the first ones
    }
  }
  made.in_use = true;
  if (later && starter_) {
    Handoff job;
    job.launch = std::move(launch);
    job.out_fd = out;
    job.err_fd = err_out;
    job.break_slot = made.break_slot;
    job.index = index;
    job.breaks = BreaksPassedOn();
    made.starting = true;
    if (index == children_.size()) children_.emplace_back();
    children_[index] = made;
    starter_->Post(std::move(job));
  } else {
    err = Start(launch, out, err_out, made.break_slot, &made.pid);
    if (err == kOk) {
      made.pidfd = WatchChild(made.pid, made.break_slot, &err);
      if (made.pidfd < 0) made.break_slot = -1;
    }
    if (err != kOk) {
      drop();
      return err;
    }
    MarkStarted(launch.host);
    if (index == children_.size()) children_.emplace_back();
    children_[index] = made;
  }
  ++running_;
  *child = static_cast<Word>(index + 1);
  return kOk;
}

DosError HostExec::WaitNext(Word* child, Word* exit_word) {
  *child = 0;
  std::vector<pollfd> watched;
  std::vector<std::size_t> owners;
  std::size_t k = 0;
  for (;;) {
    // A start that failed on the starter is reported first, and forgotten.
    for (std::size_t i = 0; i < children_.size(); ++i) {
      Spawned& c = children_[i];
      if (!c.in_use || c.start_error == kOk) continue;
      const DosError error = c.start_error;
      for (CaptureBuffer& b : c.buffers) {
        if (b.valid()) GiveBackBuffer(b);
      }
      c = Spawned{};
      --running_;
      *child = static_cast<Word>(i + 1);
      return error;
    }
    watched.clear();
    owners.clear();
    for (std::size_t i = 0; i < children_.size(); ++i) {
      if (!children_[i].in_use || children_[i].pidfd < 0) continue;
      watched.push_back(pollfd{children_[i].pidfd, POLLIN, 0});
      owners.push_back(i);
    }
    // The start in the making: the others are watched meanwhile.
    const bool starting = starter_ && starter_->pending() != 0;
    if (starting) watched.push_back(pollfd{starter_->done_fd(), POLLIN, 0});
    if (watched.empty()) return kNoMoreFiles;
    // A break interrupts the wait; it has been passed on to the children, so
    // the wait goes on until the first of them has ended. Meanwhile the
    // buffers of children that write much are spilled now and then.
    for (;;) {
      SpillBuffers();
      const int ready = poll(watched.data(), watched.size(), kSpillCheckMs);
      if (ready > 0) break;
      if (ready < 0 && errno != EINTR) return kInvalidFunction;
    }
    k = 0;
    while (k < owners.size() && watched[k].revents == 0) ++k;
    if (k < owners.size()) break;
    CollectStarts();  // only starts were made: they are watched from now on
  }
  Spawned& c = children_[owners[k]];
  // Out of the break's reach before it is reaped, so that a break never
  // reaches a pid the host may give to another process.
  FreeBreakSlot(c.break_slot);
  c.break_slot = -1;
  int status = 0;
  pid_t done;
  do {
    done = waitpid(c.pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  close(c.pidfd);
  c.pidfd = -1;
  --running_;
  exit_word_ = done == c.pid ? ExitWordOf(status) : Word{0x0200};
  *exit_word = exit_word_;
  *child = static_cast<Word>(owners[k] + 1);
  if (!c.Buffered()) c = Spawned{};
  return kOk;
}

DosError HostExec::ChildOutput(Word child, Byte stream, DWord offset, std::string* bytes) {
  Spawned* c = Child(child);
  if (c == nullptr || stream < kChildStdout || stream > kChildScreen || !c->buffers[stream - 1].valid()) {
    return kInvalidHandle;
  }
  // The other children write on while this one's turn is shown.
  SpillBuffers();
  bytes->resize(kChildOutputPiece);
  const ssize_t got = c->buffers[stream - 1].Read(bytes->data(), bytes->size(), static_cast<off_t>(offset));
  if (got < 0) {
    bytes->clear();
    return DosErrorOf(errno, kAccessDenied);
  }
  bytes->resize(static_cast<std::size_t>(got));
  return kOk;
}

DosError HostExec::ReleaseChild(Word child) {
  Spawned* c = Child(child);
  if (c == nullptr || c->pidfd >= 0 || c->starting || c->start_error != kOk) return kInvalidHandle;
  for (CaptureBuffer& b : c->buffers) {
    if (b.valid()) GiveBackBuffer(b);
  }
  *c = Spawned{};
  return kOk;
}

}  // namespace machine
