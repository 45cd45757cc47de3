// fake_archiver: a stand-in for the outside archivers in integration tests.
//
// Tests copy or link it as PKPAK.EXE, PKUNPAK.EXE, PKARC.EXE or PKXARC.EXE.
// It never reads or writes the ARC format; it records how it was started and
// leaves marks a test can check. DOS paths of its arguments resolve as the
// machine resolves them (DOS_DRIVE_x, current drive and directory from
// DOS_CWD or the working directory), case-insensitively.
//
// Commands (the first argument, any case):
//   -r ARCHIVE DIR      creates each name of FAKEARC_MEMBERS (comma-separated,
//                       default "MEMBER.TXT"; a name ending in "/" is made a
//                       directory) in the directory DIR
//   -a ARCHIVE PATTERN  appends "added PATTERN" to ARCHIVE (created if missing)
//                       and sets its modification time to now; the record
//                       lists the files of PATTERN's directory as members=
//   -d ARCHIVE NAMES..  appends "deleted NAMES.." to ARCHIVE
//   /T ARCHIVE          does nothing
//   -x ARCHIVE          appends "comment " and what it reads from standard input
// A missing ARCHIVE (for -d and -x) or DIR adds an error= line and exits 2.
// Writing ARCHIVE sets its archive bit, as DOS does for every file written.
//
// Environment:
//   FAKEARC_LOG         host file that gets one record appended per run
//   FAKEARC_STDIN=1     also record what standard input held
//   FAKEARC_EXIT        exit code (default 0), or a signal name (SIGINT,
//                       SIGTERM, SIGHUP, SIGQUIT, SIGKILL, SIGSEGV) to die by
//   FAKEARC_EXIT_<BASE> the same for the archive whose base name (without
//                       directory and extension, upper case) is BASE
//   FAKEARC_REFUSE_<BASE>=1  -a, -d and -x leave that archive as it is and
//                       exit 2, as a packer refusing it before any change
//   FAKEARC_RULES       host file of lines "TEXT CODE": the first line whose
//                       TEXT occurs (any case) in "NAME CMDLINE" gives the code
//                       (CMDLINE: DOS_CMDLINE, or the arguments when it is unset)
//   FAKEARC_ALTER=1     -r also appends "altered" to ARCHIVE, as another
//                       program writing it while it is unpacked; =same
//                       rewrites it in place with as many bytes ('y') and
//                       puts its modification time back (as cp -p does)
//   FAKEARC_SLEEP_MS    milliseconds to wait before ending
//   FAKEARC_SPOIL       host file it replaces with a text that is no program,
//                       as another program changing an archiver after the
//                       tool found it and before the tool starts it
//   FAKEARC_PEEK        host file whose content is recorded as peek= (the
//                       worklist or comment file as the tool left it)
//   FAKEARC_BREAK=1     sends SIGINT to its whole process group before it
//                       ends (as a Ctrl-C typed at the terminal), ignoring it itself
//   FAKEARC_BREAK_<BASE>=1  the same, only for the archive whose base name is BASE
//   FAKEARC_AWAIT       host file to wait for (at most a minute) before ending,
//                       after its change and its record: a test acts while the
//                       tool that started it waits
//   FAKEARC_WHEN=CMD    the sleep, the wait and the break only in runs of command CMD
//                       (-R, -A, ...; any case)
// Precedence: an error, then a refusal, then FAKEARC_RULES, then FAKEARC_EXIT_<BASE>, then FAKEARC_EXIT.
//
// Record format: key=value lines, then one empty line. Keys in order:
// program (basename of argv[0]), cmdline (DOS_CMDLINE), arg (one line per
// argv[1..]), cwd (host working directory), stdin (when recorded), members
// (for -a), identity (ARCSWEEP_ARCHIVE_IDENTITY, when set), error (when
// one), exit (the code or signal name). Values are
// written with '%' and control characters as %XX (two hex digits).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/boot_config.h"
#include "machine/dos_attrib.h"
#include "machine/host_files.h"

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Escape(const std::string& value) {
  std::string out;
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7F || c == '%') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

/// Resolves DOS paths the way the machine that started us does.
class DosNames {
 public:
  DosNames(int argc, char** argv) {
    std::string error;
    ok_ = machine::BootConfig::FromProcess(argc, argv, &config_, &error);
    if (ok_) files_ = std::make_unique<machine::HostFiles>(config_);
    // The current drive and directory of the program that started us.
    if (ok_ && std::getenv("DOS_CWD") != nullptr) files_->TakeDosCwd(std::getenv("DOS_CWD"));
  }
  /// The host path of dos_path; empty when it cannot be resolved.
  std::string Host(const std::string& dos_path) {
    std::string host;
    if (!ok_ || files_->HostPath(dos_path, &host) != machine::kOk) return {};
    return host;
  }

 private:
  bool ok_ = false;
  machine::BootConfig config_;
  std::unique_ptr<machine::HostFiles> files_;
};

bool AppendTo(const std::string& host, const std::string& text, bool create) {
  int fd = open(host.c_str(), O_WRONLY | O_APPEND | (create ? O_CREAT : 0), 0644);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  futimens(fd, nullptr);  // now, even when nothing was written
  close(fd);
  return ok;
}

/// Sets the archive bit of a written archive whose stored bits lack it.
void MarkWritten(const std::string& host) {
  std::optional<machine::Word> stored = machine::ReadDosAttrib(host);
  if (stored && (*stored & machine::kAttrArchive) == 0) {
    machine::WriteDosAttrib(host, static_cast<machine::Word>(*stored | machine::kAttrArchive));
  }
}

std::string ReadAll(int fd) {
  std::string data;
  char buf[4096];
  ssize_t got;
  while ((got = read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(got));
  return data;
}

/// Sorted names of the regular files in a host directory.
std::string FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      struct stat st;
      std::string path = dir + "/" + e->d_name;
      if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

/// The archive's base name in upper case: "C:\ARCS\bad.arc" gives "BAD".
std::string BaseName(const std::string& dos_path) {
  std::size_t slash = dos_path.find_last_of("\\:");
  std::string name = slash == std::string::npos ? dos_path : dos_path.substr(slash + 1);
  return Upper(name.substr(0, name.find('.')));
}

/// The code of the first rule whose text occurs in subject; empty when none.
std::string RuleCode(const std::string& rules_path, const std::string& subject) {
  std::ifstream rules(rules_path);
  std::string line;
  while (std::getline(rules, line)) {
    std::size_t blank = line.find_last_of(' ');
    if (blank == std::string::npos || blank == 0) continue;
    if (Upper(subject).find(Upper(line.substr(0, blank))) != std::string::npos) return line.substr(blank + 1);
  }
  return {};
}

int SignalNamed(const std::string& name) {
  static const struct { const char* name; int sig; } kSignals[] = {
      {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP},
      {"SIGQUIT", SIGQUIT}, {"SIGKILL", SIGKILL}, {"SIGSEGV", SIGSEGV},
  };
  for (const auto& s : kSignals) {
    if (name == s.name) return s.sig;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string program = argv[0];
  program = program.substr(program.find_last_of('/') + 1);
  std::string cmdline = Env("DOS_CMDLINE");
  std::string command = args.empty() ? "" : Upper(args[0]);
  std::string archive = args.size() > 1 ? args[1] : "";
  DosNames names(argc, argv);

  bool want_stdin = Env("FAKEARC_STDIN") == "1";
  std::string input = want_stdin || command == "-X" ? ReadAll(STDIN_FILENO) : "";
  std::string error, members;

  const bool refuse = (command == "-A" || command == "-D" || command == "-X") && !archive.empty() &&
                      Env(("FAKEARC_REFUSE_" + BaseName(archive)).c_str()) == "1";
  if (refuse) {
    // Nothing is written: the archive stays byte for byte with its times.
  } else if (command == "-R" && args.size() > 2) {
    std::string dir = names.Host(args[2]);
    struct stat st;
    if (dir.empty() || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      error = "no directory " + args[2];
    } else {
      std::string list = Env("FAKEARC_MEMBERS").empty() ? "MEMBER.TXT" : Env("FAKEARC_MEMBERS");
      for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = std::min(list.find(',', start), list.size());
        std::string member = list.substr(start, end - start);
        if (!member.empty() && member.back() == '/') {
          if (mkdir((dir + "/" + member).c_str(), 0755) != 0) error = "cannot make " + member;
        } else if (!member.empty() && member.back() == '@') {
          // A link to the host directory FAKEARC_LINK_TARGET, as no unpacker of ours makes.
          member.pop_back();
          if (symlink(Env("FAKEARC_LINK_TARGET").c_str(), (dir + "/" + member).c_str()) != 0)
            error = "cannot link " + member;
        } else if (!member.empty() &&
                   !AppendTo(dir + "/" + member, "member " + member + " of " + archive + "\r\n", true)) {
          error = "cannot create " + member;
        }
        start = end + 1;
      }
    }
    if (error.empty() && !Env("FAKEARC_ALTER").empty()) {
      std::string host = names.Host(archive);
      struct stat was;
      bool done = !host.empty() && stat(host.c_str(), &was) == 0;
      if (done && Env("FAKEARC_ALTER") == "same") {
        int fd = open(host.c_str(), O_WRONLY);
        const std::string bytes(static_cast<std::size_t>(was.st_size), 'y');
        done = fd >= 0 && pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
        const struct timespec times[2] = {was.st_atim, was.st_mtim};
        done = done && futimens(fd, times) == 0;
        if (fd >= 0) close(fd);
      } else if (done) {
        done = AppendTo(host, "altered\r\n", false);
      }
      if (!done) error = "cannot alter " + archive;
    }
  } else if (command == "-A" && args.size() > 2) {
    std::string pattern = args[2];
    std::size_t slash = pattern.find_last_of('\\');
    std::string dir = slash == std::string::npos ? "." : names.Host(slash == 0 ? "\\" : pattern.substr(0, slash));
    members = FilesIn(dir);
    std::string host = names.Host(archive);
    if (host.empty() || !AppendTo(host, "added " + pattern + "\r\n", true)) error = "cannot write " + archive;
    if (error.empty()) MarkWritten(host);
  } else if (command == "-D" && args.size() > 2) {
    std::string deleted;
    for (std::size_t i = 2; i < args.size(); ++i) deleted += " " + args[i];
    std::string host = names.Host(archive);
    if (host.empty() || !AppendTo(host, "deleted" + deleted + "\r\n", false)) error = "cannot write " + archive;
    if (error.empty()) MarkWritten(host);
  } else if (command == "-X" && args.size() > 1) {
    std::string host = names.Host(archive);
    if (host.empty() || !AppendTo(host, "comment " + input, false)) error = "cannot write " + archive;
    if (error.empty()) MarkWritten(host);
  } else if (command != "/T") {
    error = "unknown command";
  }

  std::string code = Env("FAKEARC_EXIT").empty() ? "0" : Env("FAKEARC_EXIT");
  if (!archive.empty() && !Env(("FAKEARC_EXIT_" + BaseName(archive)).c_str()).empty()) {
    code = Env(("FAKEARC_EXIT_" + BaseName(archive)).c_str());
  }
  if (!Env("FAKEARC_RULES").empty()) {
    std::string words = cmdline;
    if (std::getenv("DOS_CMDLINE") == nullptr) {
      for (const std::string& a : args) words += (words.empty() ? "" : " ") + a;
    }
    std::string rule = RuleCode(Env("FAKEARC_RULES"), program + " " + words);
    if (!rule.empty()) code = rule;
  }
  if (refuse) code = "2";
  if (!error.empty()) code = "2";

  char cwd[4096] = "";
  if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
  std::string record = "program=" + Escape(program) + "\ncmdline=" + Escape(cmdline) + "\n";
  for (std::size_t i = 0; i < args.size(); ++i) record += "arg=" + Escape(args[i]) + "\n";
  record += "cwd=" + Escape(cwd) + "\n";
  if (want_stdin) record += "stdin=" + Escape(input) + "\n";
  if (command == "-A") record += "members=" + Escape(members) + "\n";
  if (std::getenv("ARCSWEEP_ARCHIVE_IDENTITY") != nullptr) {
    record += "identity=" + Escape(Env("ARCSWEEP_ARCHIVE_IDENTITY")) + "\n";
  }
  if (!error.empty()) record += "error=" + Escape(error) + "\n";
  if (!Env("FAKEARC_PEEK").empty()) {
    int fd = open(Env("FAKEARC_PEEK").c_str(), O_RDONLY);
    record += "peek=" + Escape(fd >= 0 ? ReadAll(fd) : std::string("(none)")) + "\n";
    if (fd >= 0) close(fd);
  }
  if (!Env("FAKEARC_SPOIL").empty()) {
    const std::string spoiled = Env("FAKEARC_SPOIL") + ".spoiled";
    // Executable, so that only its format keeps the host from starting it.
    if (AppendTo(spoiled, "not a program", true) && chmod(spoiled.c_str(), 0755) == 0) {
      rename(spoiled.c_str(), Env("FAKEARC_SPOIL").c_str());
    }
  }
  record += "exit=" + Escape(code) + "\n\n";
  if (!Env("FAKEARC_LOG").empty()) AppendTo(Env("FAKEARC_LOG"), record, true);

  bool when = Env("FAKEARC_WHEN").empty() || Upper(Env("FAKEARC_WHEN")) == command;
  if (when && !Env("FAKEARC_SLEEP_MS").empty()) usleep(static_cast<useconds_t>(std::atoi(Env("FAKEARC_SLEEP_MS").c_str())) * 1000);
  if (when && !Env("FAKEARC_AWAIT").empty()) {
    struct stat st;
    for (int waited = 0; waited < 6000 && stat(Env("FAKEARC_AWAIT").c_str(), &st) != 0; ++waited) usleep(10000);
  }
  bool send_break = when && (Env("FAKEARC_BREAK") == "1" ||
                             (!archive.empty() && Env(("FAKEARC_BREAK_" + BaseName(archive)).c_str()) == "1"));
  if (send_break) {
    std::signal(SIGINT, SIG_IGN);
    kill(0, SIGINT);
  }
  if (int sig = SignalNamed(code)) {
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  return std::atoi(code.c_str()) & 0xFF;
}
