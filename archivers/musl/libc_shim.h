// Included ahead of every source of the archiver program when it is built on
// musl's C library. The C++ library's configuration headers were generated
// for glibc and name a few of its private spellings; this gives them those
// spellings on top of musl's headers, and nothing else.
#ifndef ARCHIVERS_MUSL_LIBC_SHIM_H_
#define ARCHIVERS_MUSL_LIBC_SHIM_H_

#include <features.h>
#include <locale.h>
#include <pthread.h>
#include <time.h>

// Asked "is this glibc at least a.b?": it is not glibc at all.
#ifndef __GLIBC_PREREQ
#define __GLIBC_PREREQ(major, minor) 0
#endif

// The thread functions are in musl's libc.a itself, as in a new glibc, so the
// inline thread code calls them directly instead of testing weak references
// first (a weak reference a static link leaves unresolved would turn every
// mutex into a no-op).
#define _GLIBCXX_GTHREAD_USE_WEAK 0

typedef locale_t __locale_t;

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

// Waits with a deadline on a chosen clock, which glibc has and musl has not;
// the C++ headers call them in inline code (defined in libc_compat.cc).
#ifdef __cplusplus
extern "C" {
#endif
int pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t clock,
                           const struct timespec* deadline);
int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const struct timespec* deadline);
int pthread_rwlock_clockrdlock(pthread_rwlock_t* lock, clockid_t clock, const struct timespec* deadline);
int pthread_rwlock_clockwrlock(pthread_rwlock_t* lock, clockid_t clock, const struct timespec* deadline);

// Linux calls glibc wraps and musl (1.2.3) does not; defined in
// libc_compat.cc on the system calls.
int renameat2(int old_dir, const char* old_name, int new_dir, const char* new_name, unsigned int flags);
int close_range(unsigned int first, unsigned int last, int flags);
#ifdef __cplusplus
}
#endif

// The ctype classification bits in glibc's numbering, which the C++
// library's ctype tables were built with (a bit below 8 moves up a byte, the
// others down a byte, as glibc packs them).
#define ARCSWEEP_ISBIT(bit) ((bit) < 8 ? ((1 << (bit)) << 8) : ((1 << (bit)) >> 8))
enum {
  _ISupper = ARCSWEEP_ISBIT(0),
  _ISlower = ARCSWEEP_ISBIT(1),
  _ISalpha = ARCSWEEP_ISBIT(2),
  _ISdigit = ARCSWEEP_ISBIT(3),
  _ISxdigit = ARCSWEEP_ISBIT(4),
  _ISspace = ARCSWEEP_ISBIT(5),
  _ISprint = ARCSWEEP_ISBIT(6),
  _ISgraph = ARCSWEEP_ISBIT(7),
  _ISblank = ARCSWEEP_ISBIT(8),
  _IScntrl = ARCSWEEP_ISBIT(9),
  _ISpunct = ARCSWEEP_ISBIT(10),
  _ISalnum = ARCSWEEP_ISBIT(11)
};
#undef ARCSWEEP_ISBIT

#endif  // ARCHIVERS_MUSL_LIBC_SHIM_H_
