// Starting DOS programs as host processes.
#ifndef ARCSWEEP_MACHINE_HOST_EXEC_H_
#define ARCSWEEP_MACHINE_HOST_EXEC_H_

#include <string_view>

#include "machine/boot_config.h"
#include "machine/dos.h"

namespace machine {

/// The EXEC service: resolves the program's DOS name through machine, starts
/// it with posix_spawn and waits for it.
class HostExec {
 public:
  /// machine resolves names and gives the current directory; it must outlive this.
  HostExec(const BootConfig& config, Dos& machine);

  /// 4B00h: 0 when the child ran (ChildExitWord then tells how it ended), else the DOS error.
  Word Exec(std::string_view program, std::string_view tail);
  /// 4Dh: the exit word of the last child.
  Word ChildExitWord() const { return exit_word_; }

 private:
  const BootConfig& config_;
  Dos& machine_;
  Word exit_word_ = 0;
};

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_HOST_EXEC_H_
