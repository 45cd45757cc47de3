// arcsh: the command interpreter that COMSPEC names.
//
// Usage: arcsh /C PROGRAM [WORDS...] [< FILE]
// It runs PROGRAM (a DOS path; a bare name is looked for in the current
// directory, then along the PATH of the environment block, trying ".COM" and
// ".EXE" when it has no extension) with the other words as its command tail
// and FILE (a DOS path) as its standard input, and exits with the program's
// exit code. When the program ended by a break or a critical error (the high
// byte of its exit word is not 0) the exit code is 255, as a program stopped
// by Ctrl-C ends. There is no interactive mode: an empty tail or anything but
// "/C", an unknown program, or an input file that cannot be opened prints one
// line on standard error and exits with 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "interp/arcsh_parse.h"
#include "machine/dos.h"
#include "machine/host_main.h"

namespace {

using machine::Dos;
using machine::Word;

/// The command tail in the program segment prefix (length byte at 80h).
std::string OwnTail(Dos& dos) {
  const machine::Arena& mem = dos.Memory();
  Word psp = dos.Layout().psp_segment;
  Word length = mem.ReadByte(psp, 0x80);
  if (length > 126) length = 126;
  std::string tail;
  for (Word i = 0; i < length; ++i) tail += static_cast<char>(mem.ReadByte(psp, static_cast<Word>(0x81 + i)));
  return tail;
}

/// The value of name in the environment block (empty when absent).
std::string EnvValue(Dos& dos, std::string_view name) {
  const machine::Arena& mem = dos.Memory();
  Word psp = dos.Layout().psp_segment;
  Word env = mem.ReadWord(psp, 0x2C);
  std::string entry;
  for (Word off = 0; off < 0x8000; ++off) {
    char c = static_cast<char>(mem.ReadByte(env, off));
    if (c != '\0') {
      entry += c;
      continue;
    }
    if (entry.empty()) break;
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
    entry.clear();
  }
  return {};
}

/// True when path names an existing file (not a directory) as DOS sees it.
bool IsFile(Dos& dos, const std::string& path) {
  Word attr = 0;
  return dos.GetAttributes(path, &attr) == machine::kOk && (attr & machine::kAttrDirectory) == 0;
}

[[noreturn]] void Fail(Dos& dos, const std::string& message) {
  std::fprintf(stderr, "arcsh: %s\n", message.c_str());
  dos.Terminate(1);
  std::abort();  // Terminate does not return
}

/// Makes the DOS file path the standard input of this process and so of the child.
bool RedirectInput(Dos& dos, const std::string& path) {
  std::string host;
  if (!IsFile(dos, path) || dos.HostPath(path, &host) != machine::kOk) return false;
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fd == STDIN_FILENO || dup2(fd, STDIN_FILENO) == STDIN_FILENO;
  if (fd != STDIN_FILENO) close(fd);
  return ok;
}

void ArcshMain(Dos& dos) {
  interp::Command command;
  std::string error;
  if (!interp::ParseInvocation(OwnTail(dos), &command, &error)) Fail(dos, error);

  std::string program;
  for (const std::string& candidate : interp::ProgramCandidates(command.program, EnvValue(dos, "PATH"))) {
    if (IsFile(dos, candidate)) {
      program = candidate;
      break;
    }
  }
  if (program.empty()) Fail(dos, "program not found: " + command.program);
  if (!command.input.empty() && !RedirectInput(dos, command.input)) {
    Fail(dos, "cannot open input file: " + command.input);
  }

  Word err = dos.Exec(program, command.tail);
  if (err != machine::kOk) Fail(dos, "cannot start " + program + " (DOS error " + std::to_string(err) + ")");
  Word exit_word = dos.ChildExitWord();
  dos.Terminate((exit_word >> 8) != 0 ? 255 : static_cast<machine::Byte>(exit_word & 0xFF));
}

}  // namespace

int main(int argc, char** argv) { return machine::RunDosProgram(argc, argv, ArcshMain); }
