// What a program that writes, replaces or re-stamps a host file changes of it,
// for tests that a run left a file alone: its inode and its modification and
// change times, to the nanosecond.
#ifndef ARCSWEEP_TESTS_TESTKIT_HOST_STATE_H_
#define ARCSWEEP_TESTS_TESTKIT_HOST_STATE_H_

#include <sys/stat.h>

#include <ctime>
#include <ostream>
#include <string>

namespace testkit {

struct HostFileState {
  ino_t inode = 0;
  timespec mtime{};
  timespec ctime{};

  friend bool operator==(const HostFileState& a, const HostFileState& b) {
    return a.inode == b.inode && a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec &&
           a.ctime.tv_sec == b.ctime.tv_sec && a.ctime.tv_nsec == b.ctime.tv_nsec;
  }
  friend std::ostream& operator<<(std::ostream& out, const HostFileState& s) {
    return out << "inode " << s.inode << ", mtime " << s.mtime.tv_sec << "." << s.mtime.tv_nsec << ", ctime "
               << s.ctime.tv_sec << "." << s.ctime.tv_nsec;
  }
};

/// The state of the host file at path (all zero when it cannot be read).
inline HostFileState StateOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return HostFileState{st.st_ino, st.st_mtim, st.st_ctim};
}

/// Returns once the clock the kernel takes change times from has passed the
/// change time of path: from then on any change to the file moves it, so a
/// change time found equal afterwards means that nothing was changed.
inline void AwaitClockPastChangeTime(const std::string& path) {
  const HostFileState was = StateOf(path);
  timespec now{};
  do {
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
  } while (now.tv_sec < was.ctime.tv_sec || (now.tv_sec == was.ctime.tv_sec && now.tv_nsec <= was.ctime.tv_nsec));
}

}  // namespace testkit

#endif  // ARCSWEEP_TESTS_TESTKIT_HOST_STATE_H_
