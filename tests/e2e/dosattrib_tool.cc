// e2e-dosattrib: reads or stores the DOS attributes of host files, for the
// end-to-end tests and the demo (which have no DOS ATTRIB to call).
//
//   e2e-dosattrib FILE        prints the attribute word the machine sees, "0x21"
//   e2e-dosattrib FILE BITS   stores hidden, system and archive from BITS ("0x0")
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "machine/dos_attrib.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: e2e-dosattrib FILE [BITS]\n");
    return 2;
  }
  std::string path = argv[1];
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  if (argc == 3) {
    std::optional<machine::Word> bits = machine::ParseDosAttrib(argv[2]);
    if (!bits) {
      std::fprintf(stderr, "e2e-dosattrib: %s: not 0x and hex digits\n", argv[2]);
      return 2;
    }
    int err = machine::WriteDosAttrib(path, static_cast<machine::Word>(*bits & machine::kStoredFileBits));
    return err == 0 ? 0 : 1;
  }
  std::string name = path.substr(path.find_last_of('/') + 1);
  machine::Word attr = machine::DosAttributes(st, name, machine::ReadDosAttrib(path));
  std::printf("%s\n", machine::FormatDosAttrib(attr).c_str());
  return 0;
}
