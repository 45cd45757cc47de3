// What the machine is started with: drives, arguments, environment, version.
#ifndef ARCSWEEP_MACHINE_BOOT_CONFIG_H_
#define ARCSWEEP_MACHINE_BOOT_CONFIG_H_

#include <array>
#include <string>
#include <vector>

#include "machine/types.h"

namespace machine {

struct BootConfig {
  /// Host directory that is the root of each drive (index 0 = A:); empty when unmapped.
  /// Absolute, without a trailing "/" except for "/" itself.
  std::array<std::string, 26> drive_roots;
  /// Drives that take no change, as a write-protected disk: Z: when it is the
  /// host's "/" by default, so that no run leaves a work file or a log in the
  /// host's root (a DOS_DRIVE_Z that is set is an ordinary drive).
  std::array<bool, 26> write_protected{};
  /// Host working directory at start (absolute).
  std::string host_cwd;
  /// Host arguments after argv[0].
  std::vector<std::string> args;
  /// Host environment, "NAME=value" each, in the host's order.
  std::vector<std::string> host_env;
  /// Host path of the running executable.
  std::string program_host_path;
  /// Host file or device the screen is mirrored to; empty: the terminal, else standard error.
  std::string console_path;
  Byte version_major = 5;
  Byte version_minor = 0;
  /// DOS path of the command interpreter (COMSPEC).
  std::string comspec;
  /// The DOS PATH (";"-separated DOS paths).
  std::string dos_path;

  /// Reads the process's own setting: DOS_DRIVE_A..Z, DOS_PATH, DOS_VERSION,
  /// DOS_CONSOLE, COMSPEC, the working directory and /proc/self/exe. On a
  /// setting the machine cannot start with, returns false and a message that
  /// names the variable to set.
  static bool FromProcess(int argc, char** argv, BootConfig* config, std::string* error);

  /// Checks a config built by hand (tests) the way FromProcess checks the
  /// process: ValidateDrives and ValidateWorkingDir.
  bool Validate(std::string* error) const { return ValidateDrives(error) && ValidateWorkingDir(error); }
  /// Drive roots are absolute paths of directories.
  bool ValidateDrives(std::string* error) const;
  /// The working directory lies on a drive and its DOS form is at most 64
  /// characters after "X:\". (A child of the machine is started in a
  /// directory that its DOS_CWD names instead; the boot checks that.)
  bool ValidateWorkingDir(std::string* error) const;

  /// The DOS form of a host path: the drive whose root contains it (the
  /// longest root wins) and the names below it. False when it lies on no
  /// drive or passes through a name DOS cannot see.
  bool DosPathOf(const std::string& host_path, std::string* dos_path) const;
};

/// The host path of the running executable (/proc/self/exe), read once per
/// process; empty when the host does not tell it.
const std::string& RunningProgramPath();

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_BOOT_CONFIG_H_
