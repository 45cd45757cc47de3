#include "archivers/expected_archive.h"

#include "machine/identity_text.h"
#include "machine/program_env.h"

namespace archivers {

namespace {
constexpr machine::Word kEnvSegmentOffset = 0x2C;  // in the program segment prefix
}  // namespace

std::optional<std::string> DosEnvironmentValue(machine::Dos& dos, std::string_view name) {
  const machine::Arena& mem = dos.Memory();
  const machine::Word env = mem.ReadWord(dos.Layout().psp_segment, kEnvSegmentOffset);
  std::size_t offset = 0;
  // Entries "NAME=value", each closed by a zero; an empty one ends the block.
  while (offset < machine::kEnvironmentLimit && mem.ReadByte(env, static_cast<machine::Word>(offset)) != 0) {
    std::string entry;
    for (; offset < machine::kEnvironmentLimit; ++offset) {
      char c = static_cast<char>(mem.ReadByte(env, static_cast<machine::Word>(offset)));
      if (c == '\0') break;
      entry += c;
    }
    ++offset;
    if (entry.size() > name.size() && entry[name.size()] == '=' && std::string_view(entry).substr(0, name.size()) == name) {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

bool ReadExpectedArchive(const JobContext& ctx, const std::string& path,
                         std::optional<machine::HostIdentity>* expected, JobEnd* end) {
  expected->reset();
  std::optional<std::string> text = DosEnvironmentValue(ctx.dos, machine::kArchiveIdentityVariable);
  if (!text) return true;
  machine::HostIdentity identity;
  if (!machine::ParseIdentityText(*text, &identity)) {
    *end = Fail(ctx, kExitRefused, path,
                std::string(machine::kArchiveIdentityVariable) + " is not a file's identity; nothing changed");
    return false;
  }
  *expected = identity;
  return true;
}

}  // namespace archivers
