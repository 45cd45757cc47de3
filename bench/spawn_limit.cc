// The benchmark's floor: starts a program once (or -k times) per line of a
// list file with posix_spawn, with "/T" and the line as its arguments, and
// waits for it. Nothing else happens per line, so the time of a run is what
// the host asks for starting that many processes.
//
//   bench_spawn_limit [-k COUNT] PROGRAM LIST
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

/// Starts program with args and waits; true when it exited with 0.
bool SpawnAndWait(const char* program, char* const* argv) {
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program, nullptr, nullptr, argv, environ);
  if (rc != 0) {
    std::fprintf(stderr, "bench_spawn_limit: %s: %s\n", program, std::strerror(rc));
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int per_line = 1;
  int arg = 1;
  if (arg + 1 < argc && std::strcmp(argv[arg], "-k") == 0) {
    per_line = std::atoi(argv[arg + 1]);
    arg += 2;
  }
  if (argc - arg != 2 || per_line < 1) {
    std::fprintf(stderr, "usage: bench_spawn_limit [-k COUNT] PROGRAM LIST\n");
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
  while (std::getline(list, line)) {
    if (line.empty()) continue;
    std::vector<char*> child_argv = {const_cast<char*>(program), option.data(), line.data(), nullptr};
    for (int i = 0; i < per_line; ++i) ok = SpawnAndWait(program, child_argv.data()) && ok;
  }
  return ok ? 0 : 1;
}
