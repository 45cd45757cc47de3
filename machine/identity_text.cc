#include "machine/identity_text.h"

#include <charconv>

namespace machine {

std::string IdentityText(const HostIdentity& id) {
  return std::to_string(id.device) + ":" + std::to_string(id.inode) + ":" + std::to_string(id.length) + ":" +
         std::to_string(id.links) + ":" + std::to_string(id.modified_ns) + ":" + std::to_string(id.changed_ns);
}

bool ParseIdentityText(std::string_view text, HostIdentity* identity) {
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  // One field and the colon before it (but for the first): digits, and a
  // minus for the times (a file dated before 1970); no plus, no blank.
  auto field = [&](auto* value, bool first) {
    if (!first) {
      if (at == end || *at != ':') return false;
      ++at;
    }
    auto [next, ec] = std::from_chars(at, end, *value);
    if (ec != std::errc() || next == at) return false;
    at = next;
    return true;
  };
  HostIdentity id;
  id.regular = true;
  if (!field(&id.device, true) || !field(&id.inode, false) || !field(&id.length, false) ||
      !field(&id.links, false) || !field(&id.modified_ns, false) || !field(&id.changed_ns, false) || at != end) {
    return false;
  }
  *identity = id;
  return true;
}

}  // namespace machine
