/*
 * Runs arc as a child process and collects its standard output through a pipe. The child's
 * arguments, environment, descriptors and signal state are prepared first, then the parent reads
 * until the pipe ends, and only then waits for the exit status. A failure to start, a death by
 * signal and a normal exit fill separate fields of the outcome.
 */
#include "adapters/arc/arc_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>

extern char** environ;

namespace adapters {

namespace {

// The pointers refer to the strings' own buffers, so the vector passed in must outlive the result
// and stay unchanged. The null at the end is what the spawn call stops at.
std::vector<char*> CArray(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// An inherited TMPDIR is dropped before the new one is added, so the child never sees two.
std::vector<std::string> ChildEnvironment(const std::string& tmpdir) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (!tmpdir.empty() && entry.substr(0, 7) == "TMPDIR=") continue;
    env.emplace_back(entry);
  }
  if (!tmpdir.empty()) env.push_back("TMPDIR=" + tmpdir);
  return env;
}

// A write may take only part of the data, hence the loop. After an error other than EINTR the rest
// is dropped, and RunArc goes on reading.
void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t done = write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    data += done;
    size -= static_cast<std::size_t>(done);
  }
}

}  // namespace

ArcOutcome RunArc(const ArcRun& run) {
  ArcOutcome outcome;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    outcome.spawn_error = errno;
    return outcome;
  }
  std::vector<std::string> args = run.args;
  args.insert(args.begin(), "arc");
  std::vector<std::string> env = ChildEnvironment(run.tmpdir);
  std::vector<char*> argv = CArray(args);
  std::vector<char*> envp = CArray(env);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  if (!run.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.cwd.c_str());
  // File actions run in the order they were added, so the pipe is already on standard output when
  // the descriptors from 3 up are closed.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // arc starts with no signal blocked and every signal at its default.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The disposition of SIGKILL and SIGSTOP cannot be set, so they are left out of the set.
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  // The error comes back as the result, not in errno.
  int rc = posix_spawnp(&pid, "arc", &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // While the parent holds a write end, read would never report the end of the output.
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    outcome.spawn_error = rc;
    return outcome;
  }

  char buffer[4096];
  // Reading comes before waitpid because arc would block on a full pipe and never exit.
  for (;;) {
    ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    outcome.output.append(buffer, static_cast<std::size_t>(got));
    if (run.echo) WriteAll(STDOUT_FILENO, buffer, static_cast<std::size_t>(got));
  }
  close(pipe_fds[0]);

  int status = 0;
  pid_t done;
  do {
    done = waitpid(pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  if (done != pid) {
    outcome.spawn_error = ECHILD;
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  } else {
    outcome.exit_code = WEXITSTATUS(status);
  }
  return outcome;
}

}  // namespace adapters
