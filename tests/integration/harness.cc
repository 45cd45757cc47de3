/*
 * Gives each test a temporary folder whose b, c and d directories stand for drive roots, runs the
 * built programs there as child processes and gathers what they leave behind. SetUp must come
 * first, since every path is derived from root_. A run takes its environment from RunEnvironment
 * and its executable from ProgramCopy, and its results are read back from files once the child has
 * been reaped. Archiver runs are seen only through the log named in FAKEARC_LOG, which ArchiverLog
 * reads raw and ArchiverRuns parses.
 */
#include "tests/integration/harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace itest {

namespace fs = std::filesystem;

std::string BinDir() { return ARCSWEEP_BIN_DIR; }

void Sandbox::SetUp() {
  std::string base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  std::string tmpl = base + "/arcsweep-it-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  ASSERT_NE(mkdtemp(buf.data()), nullptr);
  root_ = buf.data();
  for (const char* d : {"b", "c", "d"}) fs::create_directories(root_ + "/" + d);
  console_path_ = root_ + "/console.txt";
  archiver_log_ = root_ + "/archiver.log";
}

void Sandbox::TearDown() {
  std::error_code ec;
  // Read-only files and directories must not keep the folder alive.
  for (auto it = fs::recursive_directory_iterator(root_, ec); it != fs::recursive_directory_iterator(); ++it) {
    // Advancing the iterator is what opens a directory, so adding owner access here, before the
    // advance, lets the walk enter a directory that was locked.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root_, ec);
}

// Only the drive letter is lowered; rel keeps its case and uses forward slashes. 'C' with
// "ARCS/X.ARC" gives root_ + "/c/ARCS/X.ARC", and an empty rel gives the root without a trailing
// slash.
std::string Sandbox::HostPath(char drive, const std::string& rel) const {
  std::string p = root_ + "/" + static_cast<char>(std::tolower(drive));
  if (!rel.empty()) p += "/" + rel;
  return p;
}

void Sandbox::WriteFile(char drive, const std::string& rel, const std::string& content) {
  fs::path p = HostPath(drive, rel);
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, so the content is on file before a
  // caller stamps it or starts a run. An existing file is truncated.
  std::ofstream(p, std::ios::binary) << content;
}

std::string Sandbox::ReadFile(char drive, const std::string& rel) const {
  // A file that cannot be opened reads as "", just like an empty one; Exists tells them apart.
  std::ifstream in(HostPath(drive, rel), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Sandbox::Exists(char drive, const std::string& rel) const {
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling symlink counts as existing.
  return fs::exists(fs::symlink_status(HostPath(drive, rel), ec));
}

void Sandbox::MakeDir(char drive, const std::string& rel) { fs::create_directories(HostPath(drive, rel)); }

void Sandbox::InstallArchiver(char drive, const std::string& rel_dir, const std::string& name) {
  fs::path dir = HostPath(drive, rel_dir);
  fs::create_directories(dir);
  fs::copy_file(BinDir() + "/fake_archiver", dir / name, fs::copy_options::overwrite_existing);
  // This replaces the mode rather than adding to it: the copy ends as 0750.
  fs::permissions(dir / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::vector<std::string> Sandbox::List(char drive, const std::string& rel) const {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a directory that cannot be opened yields an empty list instead of an
  // exception.
  for (const auto& e : fs::directory_iterator(HostPath(drive, rel), ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

namespace {
constexpr int kReadOnly = 1;
constexpr int kDirectory = 16;
constexpr int kStoredBits = 2 | 4 | 32;  // hidden, system, archive
constexpr const char* kAttrName = "user.DOSATTRIB";
}  // namespace

void Sandbox::SetDosAttr(char drive, const std::string& rel, int attr) {
  std::string path = HostPath(drive, rel);
  char value[16];
  // The read-only bit never enters the stored value. For attr 33, 33 & 38 is 32, so "0x20" is
  // stored and bit 1 is expressed by the file mode below.
  int n = std::snprintf(value, sizeof value, "0x%x", static_cast<unsigned>(attr & kStoredBits));
  // Write permission comes first because setting a user attribute needs it, and because it clears
  // an earlier read-only state when attr lacks bit 1.
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  ASSERT_EQ(setxattr(path.c_str(), kAttrName, value, static_cast<std::size_t>(n), 0), 0) << path;
  if (attr & kReadOnly) {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
}

int Sandbox::DosAttr(char drive, const std::string& rel) const {
  std::string path = HostPath(drive, rel);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  bool dir = S_ISDIR(st.st_mode);
  // A file without a usable stored value counts as having just the archive bit; a directory starts
  // with none.
  int attr = dir ? 0 : 32;
  char buf[32];
  // One byte is kept back for the terminator. A longer value makes getxattr fail, which leaves the
  // default.
  ssize_t len = getxattr(path.c_str(), kAttrName, buf, sizeof buf - 1);
  if (len > 0) {
    buf[len] = '\0';
    char* end = nullptr;
    long bits = (len > 2 && buf[0] == '0' && (buf[1] == 'x' || buf[1] == 'X')) ? std::strtol(buf + 2, &end, 16) : -1;
    // The value counts only if hex digits run to its end: "0x26" gives 38, while "0x2g" leaves the
    // default. end stays null when the 0x prefix is absent.
    if (end != nullptr && (*end == '\0') && bits >= 0) attr = static_cast<int>(bits) & kStoredBits;
  }
  if (dir) attr |= kDirectory;
  if (!dir && (st.st_mode & S_IWUSR) == 0) attr |= kReadOnly;
  return attr;
}

void Sandbox::SetStamp(char drive, const std::string& rel, std::time_t when) {
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, HostPath(drive, rel).c_str(), times, 0), 0) << rel;
}

std::time_t Sandbox::Stamp(char drive, const std::string& rel) const {
  struct stat st;
  if (stat(HostPath(drive, rel).c_str(), &st) != 0) return -1;
  return st.st_mtime;
}

std::string Sandbox::ArchiverLog() const {
  std::ifstream in(archiver_log_, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

namespace {
std::string Unescape(const std::string& v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Both hex digits must be present: "%41" becomes "A", while a "%4" at the end is copied
    // unchanged.
    if (v[i] == '%' && i + 2 < v.size()) {
      out += static_cast<char>(std::stoi(v.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += v[i];
    }
  }
  return out;
}
}  // namespace

std::vector<ArchiverRun> Sandbox::ArchiverRuns() const {
  std::vector<ArchiverRun> runs;
  std::istringstream in(ArchiverLog());
  std::string line;
  ArchiverRun cur;
  bool any = false;
  while (std::getline(in, line)) {
    // A blank line closes a record; any keeps repeated blank lines from adding empty ones.
    if (line.empty()) {
      if (any) runs.push_back(cur);
      cur = ArchiverRun();
      any = false;
      continue;
    }
    any = true;
    // Splitting at the first '=' lets values contain more of them, and unescaping afterwards lets
    // a value hold line breaks.
    auto eq = line.find('=');
    std::string key = line.substr(0, eq);
    std::string value = Unescape(line.substr(eq + 1));
    if (key == "program") cur.program = value;
    else if (key == "cmdline") cur.cmdline = value;
    else if (key == "arg") cur.args.push_back(value);
    else if (key == "cwd") cur.cwd = value;
    else if (key == "stdin") cur.stdin_text = value;
    else if (key == "peek") cur.peek = value;
    else if (key == "members") cur.members = value;
    else if (key == "identity") cur.identity = value;
    else if (key == "exit") cur.exit = value;
  }
  // The last record may lack its closing blank line.
  if (any) runs.push_back(cur);
  return runs;
}

std::vector<std::string> Sandbox::Tails() const {
  std::vector<std::string> tails;
  for (const auto& r : ArchiverRuns()) tails.push_back(r.cmdline);
  return tails;
}

// The programs run from links in the sandbox, beside a link to the command
// interpreter: a program looks for archivers in its own directory, and the
// build's bin directory holds the real ones.
std::string Sandbox::ProgramCopy(const std::string& program) {
  std::string dir = root_ + "/bin";
  fs::create_directories(dir);
  for (const std::string& name : {program, std::string("arcsh")}) {
    fs::path to = dir + "/" + name;
    if (fs::exists(to)) continue;
    std::error_code ec;
    // Hard links cannot cross file systems, so a copy stands in when linking fails.
    fs::create_hard_link(BinDir() + "/" + name, to, ec);
    if (ec) fs::copy_file(BinDir() + "/" + name, to);
  }
  return dir + "/" + program;
}

std::map<std::string, std::string> Sandbox::RunEnvironment(const std::string& console, const std::string& dos_path,
                                                           const std::map<std::string, std::string>& env) const {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq == std::string::npos) continue;
    std::string name = kv.substr(0, eq);
    // rfind with position 0 matches only a prefix. Dropping these names keeps the caller's own
    // settings from leaking into a run.
    if (name.rfind("DOS_", 0) == 0 || name.rfind("FAKEARC_", 0) == 0 || name == "COMSPEC") continue;
    vars[name] = kv.substr(eq + 1);
  }
  vars["DOS_DRIVE_B"] = HostPath('B');
  vars["DOS_DRIVE_C"] = HostPath('C');
  vars["DOS_DRIVE_D"] = HostPath('D');
  vars["DOS_CONSOLE"] = console;
  vars["DOS_PATH"] = dos_path;
  vars["FAKEARC_LOG"] = archiver_log_;
  for (const auto& [k, v] : env) vars[k] = v;
  return vars;
}

std::vector<std::string> Sandbox::Flatten(const std::map<std::string, std::string>& vars) {
  std::vector<std::string> out;
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

// The pointers refer into strings, which must outlive them and stay unmodified until the exec.
std::vector<char*> Sandbox::CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

bool Sandbox::AwaitArchiverRecord(const std::string& text) const {
  for (int waited = 0; waited < 1000; ++waited) {
    // The search covers the whole raw log, so text must match the escaped form, and a record from
    // an earlier run satisfies it at once.
    if (ArchiverLog().find(text) != std::string::npos) return true;
    usleep(10000);
  }
  return false;
}

RunResult Sandbox::Run(const std::string& program, const std::vector<std::string>& args, char drive,
                       const std::string& rel_cwd, const std::map<std::string, std::string>& env,
                       const std::function<void(pid_t)>& while_running) {
  std::map<std::string, std::string> vars = RunEnvironment(console_path_, "", env);
  if (vars["DOS_CONSOLE"].empty()) vars.erase("DOS_CONSOLE");
  std::string errors_path = root_ + "/stderr.txt";
  std::string output_path = root_ + "/stdout.txt";

  std::vector<std::string> envs = Flatten(vars);
  std::vector<char*> envp = CStrings(envs);
  std::string path = ProgramCopy(program);
  std::vector<std::string> argv_s{path};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv = CStrings(argv_s);
  std::string cwd = HostPath(drive, rel_cwd);

  std::error_code ec;
  // Without this, a run that writes no console would report the previous run's screen.
  fs::remove(console_path_, ec);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    int null_in = open("/dev/null", O_RDONLY);
    if (null_in >= 0) dup2(null_in, 0);
    int errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errors >= 0) dup2(errors, 2);
    int output = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (output >= 0) dup2(output, 1);
    // No controlling terminal, so that the console goes to the file.
    setsid();
    // The signal mask and pending signals survive execve. Blocking must precede kill, or the
    // signal could end the child before the program starts.
    if (pending_at_start_ != 0) {
      sigset_t held;
      sigemptyset(&held);
      sigaddset(&held, pending_at_start_);
      sigprocmask(SIG_BLOCK, &held, nullptr);
      kill(getpid(), pending_at_start_);
    }
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The child is not reaped until the loop below, so its pid stays valid during the callback,
  // whose time does not count towards the limit.
  if (while_running) while_running(pid);
  RunResult result;
  int status = 0;
  for (int waited = 0;; ++waited) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    // 6000 polls of 10 ms make about a minute.
    if (waited > 60 * 100) {  // a run that hangs is a failure, not a stuck suite
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << program << " did not finish";
      break;
    }
    usleep(10000);
  }
  // An exit with 2 gives 2; a death by SIGKILL gives 128 + 9 = 137. The child itself uses 126 for
  // a failed chdir and 127 for a failed exec.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // This reads console_path_ even when env pointed DOS_CONSOLE elsewhere.
  std::ifstream in(console_path_, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  result.console = ss.str();
  std::ifstream err(errors_path, std::ios::binary);
  std::stringstream es;
  es << err.rdbuf();
  result.errors = es.str();
  std::ifstream out(output_path, std::ios::binary);
  std::stringstream os;
  os << out.rdbuf();
  result.output = os.str();
  return result;
}

}  // namespace itest
