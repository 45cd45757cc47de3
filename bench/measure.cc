// Runs a command, waits for it and prints one line: the wall time in
// seconds, the peak resident size in KiB of the largest process it waited
// for (getrusage RUSAGE_CHILDREN) and the exit status.
//
//   bench_measure [-n COUNT] [-q] [-p] [-s STATUS] -- COMMAND [ARG...]
//
// -n runs the command COUNT times one after the other and times them all;
// -q sends the command's standard output and error to /dev/null; -s names
// the exit status every run must give (default 0); -p gives the peak of
// the command's own process instead, read from the kernel as it exits.
// Standard input is /dev/null. Exit status 0, or 1 when a run did not exit
// with STATUS.
//
// Why -p: a program that starts its children with vfork lends them its
// memory until they exec, and the kernel then records for each child the
// parent's resident size as it reads it at that moment, from counters that
// are kept per CPU and summed only roughly. Over many children the largest
// of those readings drifts above what the parent ever held, so the
// children's figure is not the tool's. The tool's own high-water mark is
// read at its exit stop (ptrace, exit events only).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

extern char** environ;

namespace {

// VmHWM of pid in KiB from /proc, or -1.
long OwnPeak(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Waits for pid to end, stopping it at its exit (it is traced for that
// event alone) to read its own peak into *peak; every signal it gets on
// the way is passed on to it. -1 when the wait fails.
int WaitTraced(pid_t pid, int* status, long* peak) {
  for (;;) {
    if (waitpid(pid, status, 0) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (WIFEXITED(*status) || WIFSIGNALED(*status)) return 0;
    if (!WIFSTOPPED(*status)) continue;
    int pass = 0;
    if ((*status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      *peak = OwnPeak(pid);
    } else if ((*status >> 16) == 0) {
      pass = WSTOPSIG(*status);  // a signal for it, not an event of ours
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass)));
  }
}

// Starts command traced from its first instruction: the child asks to be
// traced and stops itself before it execs, so that the exit event is set
// before it can end. Standard input (and output and error when quiet) as
// posix_spawn's file actions give them otherwise. -1 when it cannot start.
pid_t StartTraced(char** command, bool quiet) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    if (quiet) {
      const int null_out = open("/dev/null", O_WRONLY);
      dup2(null_out, 1);
      dup2(null_out, 2);
    }
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    execvp(command[0], command);
    _exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;
  // The exec is an event of its own instead of a SIGTRAP it would get.
  const long options = PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC;
  if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(options)) != 0) return -1;
  if (ptrace(PTRACE_CONT, pid, nullptr, nullptr) != 0) return -1;
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 1;
  bool quiet = false;
  int expected = 0;
  bool own_peak = false;
  int arg = 1;
  while (arg < argc && std::strcmp(argv[arg], "--") != 0) {
    if (std::strcmp(argv[arg], "-n") == 0 && arg + 1 < argc) {
      count = std::atoi(argv[++arg]);
    } else if (std::strcmp(argv[arg], "-s") == 0 && arg + 1 < argc) {
      expected = std::atoi(argv[++arg]);
    } else if (std::strcmp(argv[arg], "-q") == 0) {
      quiet = true;
    } else if (std::strcmp(argv[arg], "-p") == 0) {
      own_peak = true;
    } else {
      break;
    }
    ++arg;
  }
  if (arg >= argc || std::strcmp(argv[arg], "--") != 0 || arg + 1 >= argc || count < 1) {
    std::fprintf(stderr, "usage: bench_measure [-n COUNT] [-q] [-p] [-s STATUS] -- COMMAND [ARG...]\n");
    return 2;
  }
  char** command = argv + arg + 1;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }

  bool ok = true;
  int last_status = 0;
  long peak = -1;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    pid_t pid = 0;
    if (own_peak) {
      pid = StartTraced(command, quiet);
      if (pid < 0) {
        std::fprintf(stderr, "bench_measure: %s: %s\n", command[0], std::strerror(errno));
        return 1;
      }
    } else {
      int rc = posix_spawnp(&pid, command[0], &actions, nullptr, command, environ);
      if (rc != 0) {
        std::fprintf(stderr, "bench_measure: %s: %s\n", command[0], std::strerror(rc));
        return 1;
      }
    }
    int status = 0;
    if (own_peak) {
      long this_peak = -1;
      if (WaitTraced(pid, &status, &this_peak) != 0) {
        std::fprintf(stderr, "bench_measure: cannot watch %s: %s\n", command[0], std::strerror(errno));
        return 1;
      }
      if (this_peak > peak) peak = this_peak;
    } else {
      while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 1;
      }
    }
    last_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (last_status != expected) ok = false;
  }
  const auto stop = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);

  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  std::printf("%.6f %ld %d\n", std::chrono::duration<double>(stop - start).count(),
              own_peak ? peak : usage.ru_maxrss, last_status);
  return ok ? 0 : 1;
}
