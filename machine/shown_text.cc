#include "machine/shown_text.h"

namespace machine {

std::string ShownText(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (IsTerminalControl(static_cast<Byte>(c))) c = '?';
  }
  return shown;
}

}  // namespace machine
