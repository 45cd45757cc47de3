// Run by ctest: the parts of the C++ run time the archiver program leans on,
// in a program built and linked exactly as it is on musl. A failure prints
// what broke and exits 1; an unwinder that cannot find the unwind data ends
// the program in std::terminate instead.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <ctime>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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
}

}  // namespace

int main() {
  Exceptions();
  Threads();
  CLibrary();
  return failures == 0 ? 0 : 1;
}
