// Run by ctest: the parts of the C++ run time the archiver program leans on,
// in a program built and linked exactly as it is on musl. A failure prints
// what broke and exits 1; an unwinder that cannot find the unwind data ends
// the program in std::terminate instead.
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <ctime>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "machine/dos_stamp.h"

namespace {

int failures = 0;
std::atomic<int> pools_freed{0};

// Like the codecs' scratch pool: a thread_local object whose destructor must
// run when its thread ends.
struct Pool {
  std::vector<char> block;
  ~Pool() {
    if (!block.empty()) ++pools_freed;
  }
};
thread_local Pool pool;

void Expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "runtime_test: %s\n", what);
    ++failures;
  }
}

// Out of line, with an object to destroy on the way, so that the throw
// unwinds a real frame through its cleanup.
[[gnu::noinline]] void ThrowThrough(int depth, std::vector<std::string>* destroyed) {
  struct Guard {
    std::vector<std::string>* log;
    ~Guard() { log->push_back("guard"); }
  } guard{destroyed};
  if (depth == 0) throw std::out_of_range("deep " + std::to_string(destroyed->size()));
  ThrowThrough(depth - 1, destroyed);
}

void Exceptions() {
  std::vector<std::string> destroyed;
  bool caught = false;
  try {
    ThrowThrough(3, &destroyed);
  } catch (const std::logic_error& e) {  // caught by its base class
    caught = std::strcmp(e.what(), "deep 0") == 0;
  }
  Expect(caught, "an exception thrown three frames down was not caught with its message");
  Expect(destroyed.size() == 4, "the frames an exception left did not run their destructors");

  bool rethrown = false;
  try {
    try {
      throw 42;
    } catch (int) {
      throw;
    }
  } catch (int value) {
    rethrown = value == 42;
  }
  Expect(rethrown, "a rethrown exception was lost");
}

void Threads() {
  // Two threads adding under one mutex: a mutex that locks nothing loses
  // increments here.
  std::mutex lock;
  long total = 0;
  auto add = [&] {
    for (int i = 0; i < 200000; ++i) {
      std::lock_guard<std::mutex> held(lock);
      ++total;
    }
  };
  std::thread a(add);
  std::thread b(add);
  a.join();
  b.join();
  Expect(total == 400000, "two threads under one mutex lost increments");

  std::string from_thread;
  std::thread c([&] {
    try {
      throw std::runtime_error("in a thread");
    } catch (const std::exception& e) {
      from_thread = e.what();
    }
  });
  c.join();
  Expect(from_thread == "in a thread", "an exception inside a thread was not caught there");

  std::thread d([] { pool.block.resize(4096); });
  d.join();
  Expect(pools_freed == 1, "a thread_local object was not destroyed when its thread ended");
}

bool Aligned(const void* p, std::uintptr_t alignment) {
  return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

// The program's own heap (heap.cc): blocks of every size class, the ones
// mapped on their own, aligned ones, and reuse from several threads.
void Heap() {
  bool aligned = true;
  for (std::size_t n : {1u, 16u, 17u, 1000u, 100000u, 3u << 20}) {
    void* p = std::malloc(n);
    aligned = aligned && p != nullptr && Aligned(p, 16) && malloc_usable_size(p) >= n;
    std::free(p);
  }
  Expect(aligned, "malloc gave a block short of its size or off a 16-byte boundary");
  for (std::size_t alignment : {32u, 64u, 4096u}) {
    void* p = std::aligned_alloc(alignment, 100);
    void* q = nullptr;
    Expect(p != nullptr && Aligned(p, alignment) && posix_memalign(&q, alignment, 3 << 20) == 0 &&
               Aligned(q, alignment),
           "an aligned block is off its alignment");
    std::free(p);
    std::free(q);
  }
  void* odd = nullptr;
  Expect(posix_memalign(&odd, 24, 8) != 0 && odd == nullptr, "posix_memalign took 24 as alignment");

  // Grown through the classes into a block mapped on its own, and back.
  char* p = static_cast<char*>(std::malloc(10));
  std::memcpy(p, "0123456789", 10);
  for (std::size_t n : {100u, 5000u, 900000u, 4u << 20, 20u}) {
    p = static_cast<char*>(std::realloc(p, n));
    if (p == nullptr || std::memcmp(p, "0123456789", 10) != 0) break;
  }
  Expect(p != nullptr && std::memcmp(p, "0123456789", 10) == 0, "realloc lost the contents");
  std::free(p);

  // A block handed out again is cleared by calloc.
  for (std::size_t n : {200u, 200000u}) {
    void* dirty = std::malloc(n);
    std::memset(dirty, 0xA5, n);
    std::free(dirty);
    unsigned char* clean = static_cast<unsigned char*>(std::calloc(1, n));
    bool zero = clean != nullptr;
    for (std::size_t i = 0; zero && i < n; ++i) zero = clean[i] == 0;
    Expect(zero, "calloc gave a reused block with old bytes in it");
    std::free(clean);
  }
  volatile std::size_t huge = SIZE_MAX / 2;  // volatile: the compiler would refuse the call
  Expect(std::calloc(huge, 4) == nullptr, "calloc of an overflowing size succeeded");

  // Each thread fills its blocks with its own byte and checks them before
  // freeing: two threads handed one block see each other's bytes.
  std::atomic<bool> mixed{false};
  auto churn = [&](unsigned char mark) {
    std::vector<unsigned char*> held;
    for (int round = 0; round < 20000; ++round) {
      std::size_t n = 1 + (static_cast<std::size_t>(round) * 7919) % 3000;
      unsigned char* b = static_cast<unsigned char*>(std::malloc(n));
      std::memset(b, mark, n);
      held.push_back(b);
      if (held.size() > 50) {
        unsigned char* old = held.front();
        held.erase(held.begin());
        if (old[0] != mark) mixed = true;
        std::free(old);
      }
    }
    for (unsigned char* b : held) std::free(b);
  };
  std::thread a(churn, 0x11);
  std::thread b(churn, 0x22);
  a.join();
  b.join();
  Expect(!mixed, "two threads were handed the same block");
}

void CLibrary() {
  Expect(std::isupper('A') && !std::isupper('a') && std::isdigit('7') && std::isspace('\t'),
         "the C classification of ASCII letters, digits and blanks is wrong");
  std::map<std::string, int> sorted{{"b", 2}, {"a", 1}};
  Expect(sorted.begin()->first == "a", "a map of strings is out of order");
  // 1 July 2000, 12:00 UTC, in a zone given by a POSIX rule (no zone files
  // needed): two hours ahead in summer.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  std::time_t t = 962452800;
  std::tm tm{};
  Expect(localtime_r(&t, &tm) != nullptr && tm.tm_hour == 14 && tm.tm_isdst > 0,
         "local time under a TZ rule is wrong");
  // 02:30 on 28 March 2021 was skipped by the clocks: the machine reads it
  // as 03:30 summer time (01:30 UTC), as on glibc.
  std::time_t skipped = 0;
  Expect(machine::TimeFromStamp(machine::DosStamp{(2 << 11) | (30 << 5), (41 << 9) | (3 << 5) | 28}, &skipped) &&
             skipped == 1616895000,
         "a wall time skipped by the change to summer time is not read as glibc reads it");
}

// TZ naming a zone file the way glibc finds it: a name that also parses as
// rules (EST5EDT, which musl by itself reads as rules, and wrongly) and a
// zone in TZDIR (which musl by itself ignores).
void ZoneNames() {
  struct stat st;
  if (stat("/usr/share/zoneinfo/EST5EDT", &st) != 0 || stat("/usr/share/zoneinfo/Japan", &st) != 0) {
    std::fprintf(stderr, "runtime_test: no zone files in /usr/share/zoneinfo, zone names not checked\n");
    return;
  }
  auto hour_in = [&](const char* tz, const char* tzdir, std::time_t t) {
    setenv("TZ", tz, 1);
    if (tzdir != nullptr) setenv("TZDIR", tzdir, 1);
    else unsetenv("TZDIR");
    tzset();
    std::tm tm{};
    return localtime_r(&t, &tm) != nullptr ? tm.tm_hour : -1;
  };
  const std::time_t winter = 947937600;  // 15 January 2000, 12:00 UTC
  Expect(hour_in("EST5EDT", nullptr, winter) == 7, "TZ=EST5EDT is not the zone file EST5EDT");
  Expect(hour_in(":Japan", nullptr, winter) == 21, "TZ=:Japan is not the zone file Japan");
  Expect(hour_in("NoSuchZone-3", nullptr, winter) == 15, "a TZ rule that names no file is not read as a rule");
  // A folder of zone files of its own, with a zone of a made-up name.
  char dir[] = "/tmp/runtime_test.XXXXXX";
  if (mkdtemp(dir) == nullptr) return;
  std::string link = std::string(dir) + "/Ours";
  if (symlink("/usr/share/zoneinfo/Japan", link.c_str()) == 0) {
    Expect(hour_in("Ours", dir, winter) == 21, "TZ is not looked up in TZDIR");
    unlink(link.c_str());
  }
  rmdir(dir);
  unsetenv("TZDIR");
}

// Standard output buffered as glibc buffers it: this program run again with
// "--order" and both its outputs on one pipe writes a line to standard
// output, one straight to standard error, and one more to standard output.
// Fully buffered, the line on standard error comes first.
void OutputOrder() {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    execl("/proc/self/exe", "runtime_test", "--order", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string seen;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) seen.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Expect(seen == "two\none\nthree\n", "standard output into a pipe is not fully buffered from its first line");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--order") == 0) {
    std::printf("one\n");
    write(STDERR_FILENO, "two\n", 4);
    std::printf("three\n");
    return 0;
  }
  Exceptions();
  Threads();
  Heap();
  CLibrary();
  ZoneNames();
  OutputOrder();
  return failures == 0 ? 0 : 1;
}
