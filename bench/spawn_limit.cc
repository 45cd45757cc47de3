// The benchmark's floor: starts a program once (or -k times) per line of a
// list file with posix_spawn, with "/T" and the line as its arguments, and
// waits for it. Nothing else happens per line, so the time of a run is what
// the host asks for starting that many processes. With -j, up to that many
// children run at once (posix_spawn starts each with vfork semantics), a
// new one starting as soon as any ends: the floor of a tool that runs that
// many archivers at once.
//
//   bench_spawn_limit [-k COUNT] [-j JOBS] PROGRAM LIST
//
// Exit status 0, or 1 when a start fails or a child does not exit with 0.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

/// Starts program with argv; false (and a message) when the start fails.
bool Spawn(const char* program, char* const* argv) {
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program, nullptr, nullptr, argv, environ);
  if (rc != 0) {
    std::fprintf(stderr, "bench_spawn_limit: %s: %s\n", program, std::strerror(rc));
    return false;
  }
  return true;
}

/// Waits for any one child; true when it exited with 0.
bool WaitOne() {
  int status = 0;
  while (waitpid(-1, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int per_line = 1;
  int jobs = 1;
  int arg = 1;
  while (arg + 1 < argc && (std::strcmp(argv[arg], "-k") == 0 || std::strcmp(argv[arg], "-j") == 0)) {
    (argv[arg][1] == 'k' ? per_line : jobs) = std::atoi(argv[arg + 1]);
    arg += 2;
  }
  if (argc - arg != 2 || per_line < 1 || jobs < 1) {
    std::fprintf(stderr, "usage: bench_spawn_limit [-k COUNT] [-j JOBS] PROGRAM LIST\n");
    return 2;
  }
  const char* program = argv[arg];
  std::ifstream list(argv[arg + 1]);
  if (!list) {
    std::fprintf(stderr, "bench_spawn_limit: cannot read %s\n", argv[arg + 1]);
    return 2;
  }
  std::string option = "/T";
  std::string line;
  bool ok = true;
  int running = 0;
  while (std::getline(list, line)) {
    if (line.empty()) continue;
    std::vector<char*> child_argv = {const_cast<char*>(program), option.data(), line.data(), nullptr};
    for (int i = 0; i < per_line; ++i) {
      if (running == jobs) {
        ok = WaitOne() && ok;
        --running;
      }
      if (Spawn(program, child_argv.data())) {
        ++running;
      } else {
        ok = false;
      }
    }
  }
  for (; running > 0; --running) ok = WaitOne() && ok;
  return ok ? 0 : 1;
}
