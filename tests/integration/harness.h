// Runs the built programs as processes over a temporary folder with drives
// B:, C: and D: mapped and the screen mirrored to a file.
#ifndef ARCSWEEP_TESTS_INTEGRATION_HARNESS_H_
#define ARCSWEEP_TESTS_INTEGRATION_HARNESS_H_

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace itest {

/// What one run of a program left.
struct RunResult {
  int status = -1;      ///< exit status, or 128 + signal
  std::string console;  ///< what the run mirrored to the console file
  std::string errors;   ///< what the run wrote to standard error
  std::string output;   ///< what the run wrote to standard output
};

/// One run of the fake archiver as it recorded it.
struct ArchiverRun {
  std::string program;
  std::string cmdline;  ///< the command tail as DOS gave it
  std::vector<std::string> args;
  std::string cwd;
  std::string stdin_text;
  std::string peek;
  std::string members;
  std::string identity;  ///< ARCSWEEP_ARCHIVE_IDENTITY as it reached the archiver; "" when unset
  std::string exit;
};

/// One temporary folder with drive roots b/, c/, d/ and a console file.
class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// Host path of drive letter's root (B, C or D) joined with rel ("ARCS/X.ARC").
  std::string HostPath(char drive, const std::string& rel = "") const;
  /// Writes a host file (directories made as needed).
  void WriteFile(char drive, const std::string& rel, const std::string& content);
  std::string ReadFile(char drive, const std::string& rel) const;
  bool Exists(char drive, const std::string& rel) const;
  void MakeDir(char drive, const std::string& rel);
  /// Installs the fake archiver as name (PKPAK.EXE, ...) in drive:rel.
  void InstallArchiver(char drive, const std::string& rel_dir, const std::string& name);
  /// Names of the entries of a host directory, sorted.
  std::vector<std::string> List(char drive, const std::string& rel) const;

  /// Gives a host file the DOS attribute word attr: read-only as the owner
  /// write bit, hidden, system and archive in user.DOSATTRIB.
  void SetDosAttr(char drive, const std::string& rel, int attr);
  /// The DOS attribute word of a host file or directory as the machine reads it.
  int DosAttr(char drive, const std::string& rel) const;
  /// Sets a host file's modification time (DOS keeps even seconds only).
  void SetStamp(char drive, const std::string& rel, std::time_t when);
  std::time_t Stamp(char drive, const std::string& rel) const;

  /// Runs program (a name in the build's bin directory) with args in the host
  /// directory drive:rel_cwd; env entries are added to (or replace) the
  /// harness's (an empty DOS_CONSOLE removes that variable). DOS_PATH
  /// defaults to "" (no PATH) unless set in env.
  /// while_running, when given, is called with the run's process id (also
  /// its process group) right after it started.
  RunResult Run(const std::string& program, const std::vector<std::string>& args, char drive = 'C',
                const std::string& rel_cwd = "", const std::map<std::string, std::string>& env = {},
                const std::function<void(pid_t)>& while_running = nullptr);

  /// Waits until the fake archiver has recorded a run whose record holds
  /// text (it records before it sleeps); false after ten seconds.
  bool AwaitArchiverRecord(const std::string& text) const;

  /// The fake archiver's records of this test, in order.
  std::string ArchiverLog() const;
  std::vector<ArchiverRun> ArchiverRuns() const;
  /// The command tails the archivers got, in order.
  std::vector<std::string> Tails() const;

  /// The environment of a run: the host's without the machine's variables,
  /// the fake archiver's and COMSPEC; then drives B: to D:, DOS_CONSOLE,
  /// DOS_PATH and the fake archiver's log; then env, which may replace any.
  std::map<std::string, std::string> RunEnvironment(const std::string& console, const std::string& dos_path,
                                                    const std::map<std::string, std::string>& env) const;
  /// NAME=value strings of vars.
  static std::vector<std::string> Flatten(const std::map<std::string, std::string>& vars);
  /// Pointers to strings, null-terminated, for execve.
  static std::vector<char*> CStrings(std::vector<std::string>& strings);

  /// The sandbox's link to program (and to the command interpreter beside it).
  std::string ProgramCopy(const std::string& program);

  std::string root_;
  std::string console_path_;
  /// A signal the next runs start with already pending: blocked and sent
  /// in the child before the exec (0: none).
  int pending_at_start_ = 0;
  std::string archiver_log_;
};

/// The build's bin directory.
std::string BinDir();

}  // namespace itest

#endif  // ARCSWEEP_TESTS_INTEGRATION_HARNESS_H_
