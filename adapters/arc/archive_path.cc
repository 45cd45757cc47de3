/*
 * Turns DOS paths from a request into host paths and checks what is there. An archive may be
 * missing as long as its directory exists, so that a job can create it; a target directory must
 * exist already.
 */
#include "adapters/arc/archive_path.h"

#include <sys/stat.h>

#include "machine/dos_names.h"

namespace adapters {

std::string WithArcExtension(std::string_view dos_path) {
  std::string path(dos_path);
  std::size_t name = path.find_last_of("\\:");
  // The dot is looked for only after the last separator: "C:\A.B\X" becomes "C:\A.B\X.ARC", while
  // "D:\" has no name and stays as it is.
  name = name == std::string::npos ? 0 : name + 1;
  if (path.find('.', name) == std::string::npos && name < path.size()) path += ".ARC";
  return path;
}

bool ResolveArchive(machine::Dos& dos, std::string_view named, ArchivePath* out, std::string* error) {
  ArchivePath archive;
  archive.dos = WithArcExtension(named);
  if (dos.HostPath(archive.dos, &archive.host) != machine::kOk) {
    *error = archive.dos + ": path not found";
    return false;
  }
  struct stat st;
  if (stat(archive.host.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      *error = archive.dos + ": is a directory";
      return false;
    }
    archive.exists = true;
  } else {
    std::size_t slash = archive.host.find_last_of('/');
    std::string dir = slash == 0 ? "/" : archive.host.substr(0, slash);
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      *error = archive.dos + ": path not found";
      return false;
    }
    // Only the last name is put in upper case; the directory part exists on the host and must keep
    // its spelling.
    archive.host = archive.host.substr(0, slash + 1) + machine::UpperAscii(archive.host.substr(slash + 1));
  }
  *out = std::move(archive);
  return true;
}

// A root such as "C:\" keeps its backslash. The host string goes directly to HostPath, so it may
// have changed even when the result is false.
bool ResolveDirectory(machine::Dos& dos, std::string_view named, std::string* host, std::string* error) {
  std::string path(named);
  // "X:\DIR\" names the directory, as the archivers' target operand is often written.
  while (path.size() > 1 && path.back() == '\\' && path[path.size() - 2] != ':') path.pop_back();
  struct stat st;
  if (dos.HostPath(path, host) != machine::kOk || stat(host->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = std::string(named) + ": directory not found";
    return false;
  }
  return true;
}

}  // namespace adapters
