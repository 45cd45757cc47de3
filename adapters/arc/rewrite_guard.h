// Keeps an archive whole and as it was on the host while arc rewrites it.
//
// arc writes the new archive to a temporary file in $TMPDIR, removes the
// old one and renames the new one into its place; it leaves the result with
// mode 0600 and without the DOS attributes the machine keeps. The guard gives
// arc a private work directory beside the archive (same file system, so the
// rename never turns into a copy; its name holds "+" so DOS never sees it),
// puts the mode and the hidden and system bits back after every rewrite, puts
// a finished temporary file into the archive's place when arc removed the old
// archive but did not get to the rename, and removes the work directory with
// whatever arc left in it.
#ifndef ARCSWEEP_ADAPTERS_ARC_REWRITE_GUARD_H_
#define ARCSWEEP_ADAPTERS_ARC_REWRITE_GUARD_H_

#include <sys/types.h>

#include <string>

#include "adapters/arc/archive_path.h"
#include "machine/dos.h"

namespace adapters {

class RewriteGuard {
 public:
  /// Precondition: archive was resolved on dos, and both outlive the guard.
  RewriteGuard(machine::Dos& dos, const ArchivePath& archive);
  ~RewriteGuard();
  RewriteGuard(const RewriteGuard&) = delete;
  RewriteGuard& operator=(const RewriteGuard&) = delete;

  /// Records the archive's mode and attributes and creates the work directory.
  bool Open(std::string* error);
  /// The work directory, to be arc's TMPDIR.
  const std::string& work_dir() const { return work_dir_; }
  /// A directory inside the work directory for files staged under other names.
  bool MakeStageDir(std::string* path, std::string* error);
  /// After each arc run that may have rewritten the archive: puts the
  /// archive back in place if needed, then its mode and attributes.
  void AfterRewrite();
  /// False when arc's last run left no archive where there was one.
  bool archive_present() const;

 private:
  void Rescue();

  machine::Dos& dos_;
  const ArchivePath& archive_;
  std::string work_dir_;
  mode_t mode_ = 0;
  machine::Word attr_ = 0;
};

}  // namespace adapters

#endif  // ARCSWEEP_ADAPTERS_ARC_REWRITE_GUARD_H_
