#include "machine/boot_config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>

#include "machine/dos_names.h"

extern char** environ;

namespace machine {
namespace {

constexpr std::size_t kMaxDirDepth = 64;

std::string DriveVar(int drive) { return std::string("DOS_DRIVE_") + static_cast<char>('A' + drive); }

// Names of an absolute host path; "." and empty names dropped. False for a
// relative path or one holding "..", which symlinks make ambiguous.
bool SplitHostPath(const std::string& path, std::vector<std::string_view>* names) {
  if (path.empty() || path[0] != '/') return false;
  names->clear();
  std::string_view rest(path);
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty() || name == ".") continue;
    if (name == "..") return false;
    names->push_back(name);
  }
  return true;
}

// The drive whose root holds the most leading names of path (-1: none);
// *root_len receives the number of names of that root.
int LongestDrive(const std::array<std::string, 26>& roots, const std::vector<std::string_view>& names,
                 std::size_t* root_len) {
  int best = -1;
  std::vector<std::string_view> root;  // one vector for every root's names
  for (int d = 0; d < 26; ++d) {
    if (roots[d].empty() || !SplitHostPath(roots[d], &root)) continue;
    if (root.size() > names.size() || (best >= 0 && root.size() <= *root_len)) continue;
    bool prefix = true;
    for (std::size_t i = 0; i < root.size() && prefix; ++i) prefix = root[i] == names[i];
    if (prefix) {
      best = d;
      *root_len = root.size();
    }
  }
  return best;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const char* Env(const char* name) { return std::getenv(name); }

// "M.mm": one or two digits, a dot, two digits.
bool ParseVersion(std::string_view v, Byte* major, Byte* minor) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t dot = v.find('.');
  if (dot == std::string_view::npos || dot < 1 || dot > 2 || v.size() != dot + 3) return false;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i != dot && !digit(v[i])) return false;
  }
  *major = static_cast<Byte>(std::atoi(std::string(v.substr(0, dot)).c_str()));
  *minor = static_cast<Byte>((v[dot + 1] - '0') * 10 + (v[dot + 2] - '0'));
  return true;
}

std::string Dirname(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

const std::string& RunningProgramPath() {
  // Asked by an archiver for the name it runs under and again by the boot:
  // one question to the kernel.
  static const std::string path = [] {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }();
  return path;
}

bool BootConfig::FromProcess(int argc, char** argv, BootConfig* config, std::string* error) {
  BootConfig c;
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) {
    *error = "the working directory cannot be read; start in a directory that DOS_DRIVE_C can name";
    return false;
  }
  c.host_cwd = buf;
  for (int d = 0; d < 26; ++d) {
    std::string var = DriveVar(d);
    const char* v = Env(var.c_str());
    if (v == nullptr) {
      if (d == 2) c.drive_roots[d] = c.host_cwd;
      if (d == 25) {
        c.drive_roots[d].assign(1, '/');  // assign, not "=", quiets a false -Wrestrict of GCC 12
        c.write_protected[d] = true;
      }
      continue;
    }
    std::string value = v;
    char real[PATH_MAX];
    if (value.empty() || value[0] != '/' || !IsDirectory(value) || realpath(value.c_str(), real) == nullptr) {
      *error = var + " is \"" + value + "\": not an absolute path of an existing directory";
      return false;
    }
    c.drive_roots[d] = real;
  }
  if (const char* v = Env("DOS_VERSION")) {
    if (!ParseVersion(v, &c.version_major, &c.version_minor)) {
      *error = std::string("DOS_VERSION is \"") + v + "\": expected M.mm, such as 3.30";
      return false;
    }
  }
  if (const char* v = Env("DOS_CONSOLE")) c.console_path = v;

  if (!RunningProgramPath().empty()) {
    c.program_host_path = RunningProgramPath();
  } else if (argc > 0 && argv[0] != nullptr) {
    char real[PATH_MAX];
    c.program_host_path = realpath(argv[0], real) ? real : argv[0];
  }
  for (int i = 1; i < argc; ++i) c.args.emplace_back(argv[i]);
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) c.host_env.emplace_back(*e);

  if (const char* v = Env("COMSPEC")) {
    c.comspec = v;
  } else if (!c.program_host_path.empty()) {
    std::string dos;
    if (c.DosPathOf(Dirname(c.program_host_path) + "/arcsh", &dos)) c.comspec = dos;
  }
  if (const char* v = Env("DOS_PATH")) {
    c.dos_path = v;
  } else if (const char* p = Env("PATH")) {
    std::string_view rest(p);
    while (true) {
      std::size_t colon = rest.find(':');
      std::string element(rest.substr(0, colon));
      std::string dos;
      if (c.DosPathOf(element, &dos)) {
        if (!c.dos_path.empty()) c.dos_path += ';';
        c.dos_path += dos;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // With DOS_CWD the boot decides on the working directory.
  if (!c.ValidateDrives(error) || (Env("DOS_CWD") == nullptr && !c.ValidateWorkingDir(error))) return false;
  *config = std::move(c);
  return true;
}

bool BootConfig::ValidateDrives(std::string* error) const {
  for (int d = 0; d < 26; ++d) {
    const std::string& root = drive_roots[d];
    if (root.empty()) continue;
    bool ok = root[0] == '/' && (root == "/" || root.back() != '/') && IsDirectory(root);
    if (!ok) {
      *error = DriveVar(d) + " is \"" + root + "\": not an absolute path of an existing directory";
      return false;
    }
  }
  return true;
}

bool BootConfig::ValidateWorkingDir(std::string* error) const {
  std::vector<std::string_view> names;
  std::size_t root_len = 0;
  int drive = SplitHostPath(host_cwd, &names) ? LongestDrive(drive_roots, names, &root_len) : -1;
  if (drive < 0) {
    *error = "the working directory " + host_cwd +
             " lies on no drive: set DOS_DRIVE_C to a directory that contains it";
    return false;
  }
  std::string dos;
  if (!DosPathOf(host_cwd, &dos)) {
    *error = "the working directory " + host_cwd +
             " passes through a name DOS cannot see (a blank, a control character or one of "
             "\"*+,/:;<=>?[\\]|): set " + DriveVar(drive) + " to a directory below that name";
    return false;
  }
  std::size_t depth = dos.size() - 3;  // after "X:\"
  if (depth > kMaxDirDepth) {
    *error = "the working directory " + host_cwd + " is " + std::to_string(depth) + " characters deep on " +
             dos.substr(0, 3) + " (DOS allows 64): set " + DriveVar(drive) + " to a directory nearer to it";
    return false;
  }
  return true;
}

bool BootConfig::DosPathOf(const std::string& host_path, std::string* dos_path) const {
  std::vector<std::string_view> names;
  if (!SplitHostPath(host_path, &names)) return false;
  std::size_t root_len = 0;
  int drive = LongestDrive(drive_roots, names, &root_len);
  if (drive < 0) return false;
  std::string out;
  out += static_cast<char>('A' + drive);
  out += ":\\";
  for (std::size_t i = root_len; i < names.size(); ++i) {
    if (!IsVisibleName(names[i])) return false;
    if (i > root_len) out += '\\';
    out += names[i];
  }
  *dos_path = std::move(out);
  return true;
}

}  // namespace machine
