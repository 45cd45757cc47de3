// A no-op archiver for the benchmark that also counts the descriptors its
// parent, the tool that started it, holds at that moment, and appends the
// count as one line to the file BENCH_FD_LOG. Like an unpacker that meets a
// damaged archive it fails (exit status 1) for an archive whose name holds
// "BAD", so that the tool's log can be compared with a known list.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/fd", static_cast<int>(getppid()));
  int open_count = 0;
  if (DIR* dir = opendir(path)) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++open_count;
    }
    closedir(dir);
  }
  if (const char* log = std::getenv("BENCH_FD_LOG")) {
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      char line[32];
      int length = std::snprintf(line, sizeof line, "%d\n", open_count);
      if (write(fd, line, static_cast<size_t>(length)) != length) return 3;
      close(fd);
    }
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strstr(argv[i], "BAD") != nullptr) return 1;
  }
  return 0;
}
