// Text that came from outside (member names and comments read from an
// archive) as it may be shown on a terminal: never as a command to it.
#ifndef ARCSWEEP_MACHINE_SHOWN_TEXT_H_
#define ARCSWEEP_MACHINE_SHOWN_TEXT_H_

#include <string>
#include <string_view>

#include "machine/types.h"

namespace machine {

/// True for the bytes a terminal may take as, or as the start of, a
/// command: the C0 controls 00h-1Fh, DEL 7Fh and the C1 controls 80h-9Fh
/// (CSI is 9Bh, and a UTF-8 terminal takes C2h 9Bh the same way).
constexpr bool IsTerminalControl(Byte c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

/// text with each such byte shown as '?', byte for byte, so that columns
/// keep their widths.
std::string ShownText(std::string_view text);

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_SHOWN_TEXT_H_
