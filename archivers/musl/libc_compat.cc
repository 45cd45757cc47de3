// The few glibc symbols the static C++ run time (built against glibc) asks
// for and musl's libc.a does not have. Linked only into the programs built on
// musl.
#include <errno.h>
#include <link.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

extern "C" {

// Whether the process has only one thread, read by the C++ library to skip
// atomic reference counts. Zero says "perhaps several", which is always
// correct.
char __libc_single_threaded = 0;

uint32_t arc4random(void) {
  uint32_t value = 0;
  unsigned char* out = reinterpret_cast<unsigned char*>(&value);
  size_t got = 0;
  while (got < sizeof value) {
    ssize_t n = getrandom(out + got, sizeof value - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;  // no entropy source at all: what was read so far is returned
    }
  }
  return value;
}

// glibc's layout of the answer, which the unwinder of libgcc_eh reads.
struct dl_find_object {
  unsigned long long dlfo_flags;
  void* dlfo_map_start;
  void* dlfo_map_end;
  struct link_map* dlfo_link_map;
  void* dlfo_eh_frame;
  unsigned long long __dlfo_reserved[7];
};

namespace {

struct FindRequest {
  uintptr_t pc;
  dl_find_object* result;
};

// Finds the loaded object whose PT_LOAD segments hold the address and fills
// in its range and its PT_GNU_EH_FRAME (the sorted index of its unwind data).
int FindObject(struct dl_phdr_info* info, size_t, void* data) {
  FindRequest* request = static_cast<FindRequest*>(data);
  uintptr_t low = UINTPTR_MAX;
  uintptr_t high = 0;
  bool holds = false;
  void* eh_frame = nullptr;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    if (ph.p_type == PT_LOAD) {
      uintptr_t end = start + ph.p_memsz;
      if (start < low) low = start;
      if (end > high) high = end;
      if (request->pc >= start && request->pc < end) holds = true;
    } else if (ph.p_type == PT_GNU_EH_FRAME) {
      eh_frame = reinterpret_cast<void*>(start);
    }
  }
  if (!holds) return 0;
  dl_find_object* out = request->result;
  out->dlfo_flags = 0;
  out->dlfo_map_start = reinterpret_cast<void*>(low);
  out->dlfo_map_end = reinterpret_cast<void*>(high);
  out->dlfo_link_map = nullptr;
  out->dlfo_eh_frame = eh_frame;
  return 1;
}

}  // namespace

int _dl_find_object(void* pc, struct dl_find_object* result) {
  FindRequest request{reinterpret_cast<uintptr_t>(pc), result};
  return dl_iterate_phdr(&FindObject, &request) == 1 && result->dlfo_eh_frame != nullptr ? 0 : -1;
}

namespace {

// The deadline DEADLINE on CLOCK as a deadline on the real-time clock, which
// the timed calls of musl take: the time left is carried over.
timespec OnRealTime(clockid_t clock, const timespec* deadline) {
  if (clock == CLOCK_REALTIME) return *deadline;
  timespec now{};
  timespec real{};
  clock_gettime(clock, &now);
  clock_gettime(CLOCK_REALTIME, &real);
  long long nanos = (static_cast<long long>(deadline->tv_sec) - now.tv_sec) * 1000000000LL +
                    (deadline->tv_nsec - now.tv_nsec) + real.tv_nsec;
  if (nanos < 0) nanos = 0;  // already past: wait no more, as at the deadline
  real.tv_sec += static_cast<time_t>(nanos / 1000000000LL);
  real.tv_nsec = static_cast<long>(nanos % 1000000000LL);
  return real;
}

}  // namespace

int pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t clock,
                           const struct timespec* deadline) {
  timespec real = OnRealTime(clock, deadline);
  return pthread_cond_timedwait(cond, mutex, &real);
}

int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const struct timespec* deadline) {
  timespec real = OnRealTime(clock, deadline);
  return pthread_mutex_timedlock(mutex, &real);
}

int pthread_rwlock_clockrdlock(pthread_rwlock_t* lock, clockid_t clock, const struct timespec* deadline) {
  timespec real = OnRealTime(clock, deadline);
  return pthread_rwlock_timedrdlock(lock, &real);
}

int pthread_rwlock_clockwrlock(pthread_rwlock_t* lock, clockid_t clock, const struct timespec* deadline) {
  timespec real = OnRealTime(clock, deadline);
  return pthread_rwlock_timedwrlock(lock, &real);
}

namespace {

// The destructors of one thread's thread_local objects, newest first.
struct ThreadExit {
  void (*destroy)(void*);
  void* object;
  ThreadExit* next;
};
thread_local ThreadExit* thread_exits = nullptr;
pthread_key_t thread_exit_key;
pthread_once_t thread_exit_once = PTHREAD_ONCE_INIT;

void RunThreadExits(void*) {
  while (ThreadExit* e = thread_exits) {
    thread_exits = e->next;
    e->destroy(e->object);
    free(e);
  }
}

void RunThreadExitsAtExit() { RunThreadExits(nullptr); }

void MakeThreadExitKey() {
  pthread_key_create(&thread_exit_key, &RunThreadExits);
  // A key's destructor runs when a thread ends, not when the process
  // exits: exit() runs those of the thread that calls it, as glibc does.
  atexit(&RunThreadExitsAtExit);
}

}  // namespace

// Called by the C++ run time the first time a thread touches a thread_local
// object with a destructor.
int __cxa_thread_atexit_impl(void (*destroy)(void*), void* object, void*) {
  pthread_once(&thread_exit_once, &MakeThreadExitKey);
  ThreadExit* e = static_cast<ThreadExit*>(malloc(sizeof *e));
  if (e == nullptr) return -1;
  *e = ThreadExit{destroy, object, thread_exits};
  thread_exits = e;
  // Any value but null has the key's destructor run when the thread ends.
  pthread_setspecific(thread_exit_key, e);
  return 0;
}

int renameat2(int old_dir, const char* old_name, int new_dir, const char* new_name, unsigned int flags) {
  return static_cast<int>(syscall(SYS_renameat2, old_dir, old_name, new_dir, new_name, flags));
}

int close_range(unsigned int first, unsigned int last, int flags) {
  return static_cast<int>(syscall(SYS_close_range, first, last, flags));
}

namespace {

// The value of the environment variable NAME, or null.
char* Lookup(const char* name) {
  const size_t length = strlen(name);
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (strncmp(*e, name, length) == 0 && (*e)[length] == '=') return *e + length + 1;
  }
  return nullptr;
}

// TZ as glibc reads it, in the form musl reads the same way. glibc takes any
// TZ that names a file under TZDIR (or /usr/share/zoneinfo) as that zone
// file, with or without a leading colon; musl ignores TZDIR and reads a TZ
// that also parses as rules (EST5EDT, PST8PDT) as rules, wrongly before
// 1987. So a relative TZ that names a zone file where glibc looks becomes
// ":" and the file's full path. The answer for the last TZ seen is kept,
// since the time functions read TZ on every call.
char* ZoneAsGlibcReadsIt(char* tz) {
  static char seen[PATH_MAX];         // the last TZ looked at
  static char zone_file[PATH_MAX + 2];  // ":" and its zone file, when there is one
  static bool have_seen = false;
  static bool found = false;
  if (!have_seen || strcmp(seen, tz) != 0) {
    have_seen = false;
    found = false;
    if (strlen(tz) >= sizeof seen) return tz;  // longer than any file name: as it is
    strcpy(seen, tz);
    have_seen = true;
    const char* name = tz[0] == ':' ? tz + 1 : tz;
    if (name[0] != '\0' && name[0] != '/') {
      const char* dir = Lookup("TZDIR");
      if (dir == nullptr || dir[0] == '\0') dir = "/usr/share/zoneinfo";
      int n = snprintf(zone_file, sizeof zone_file, ":%s/%s", dir, name);
      struct stat st;
      found = n > 0 && static_cast<size_t>(n) < sizeof zone_file && stat(zone_file + 1, &st) == 0 &&
              S_ISREG(st.st_mode);
    }
  }
  return found ? zone_file : tz;
}

}  // namespace

// glibc settles how standard output is buffered at its first write: by line
// on a terminal, else fully, in blocks of the file's st_blksize. musl starts
// by line and turns to full buffering (of 1 KiB) only once that first write
// found no terminal, so its first line always leaves at once, ahead of what
// is written to standard error before the buffer is flushed. Settled here as
// glibc settles it, before main.
__attribute__((constructor)) void BufferStandardOutputAsGlibc() {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0 || isatty(STDOUT_FILENO)) return;
  const size_t size = st.st_blksize > 0 ? static_cast<size_t>(st.st_blksize) : BUFSIZ;
  // musl keeps the first 8 bytes of a buffer it is given for ungetc.
  constexpr size_t kUnget = 8;
  char* buffer = static_cast<char*>(malloc(size + kUnget));
  if (buffer != nullptr) setvbuf(stdout, buffer, _IOFBF, size + kUnget);
}

// In place of musl's, so that its time zone code, which reads TZ here, finds
// the zone glibc finds. Every other name is looked up as it is; the
// environment itself is left as it was given.
char* getenv(const char* name) {
  char* value = Lookup(name);
  if (value != nullptr && strcmp(name, "TZ") == 0) return ZoneAsGlibcReadsIt(value);
  return value;
}

}  // extern "C"
