#include "tools/common/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/common/signals.h"

namespace {

// Temporaries that a signal must remove, as fixed buffers: the handler may not allocate. Enough
// for a mix and its stems written at once (one for each of 128 instruments at most), and the
// mix's scratch file for an encoder.
constexpr int temp_slots = 136;
constexpr size_t max_path = 4096;
char temp_paths[temp_slots][max_path];
volatile sig_atomic_t temp_active[temp_slots];
char made_dir[max_path];
volatile sig_atomic_t made_dir_active = 0;
volatile pid_t child_pid = 0;

// Enough hops for any sane chain of links; the kernel gives up at 40 as well.
constexpr int max_link_hops = 40;

void remove_outputs_and_die(int signal_number) {
  if (child_pid > 0) kill(child_pid, SIGKILL);
  for (int slot = 0; slot < temp_slots; ++slot) {
    if (temp_active[slot] != 0) unlink(temp_paths[slot]);
  }
  if (made_dir_active != 0) rmdir(made_dir);
  signals_die(signal_number);
}

void cannot_write(const char* program, const OutputFile& out, const char* why) {
  fprintf(stderr, "%s: cannot write '%s': %s\n", program, out.name.c_str(), why);
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The name with its symbolic links followed, as far as they lead; the last one may point
// to a name that does not exist yet. False with errno set for a loop or an unreadable link.
bool follow_links(const std::string& name, std::string& target) {
  target = name;
  for (int hop = 0; hop < max_link_hops; ++hop) {
    struct stat info {};
    if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    char link[max_path];
    const ssize_t length = readlink(target.c_str(), link, sizeof link - 1);
    if (length < 0) return false;
    link[length] = '\0';
    target = link[0] == '/' ? std::string(link) : directory_of(target) + "/" + link;
  }
  errno = ELOOP;
  return false;
}

bool same_regular_file(const std::string& path, const char* other) {
  struct stat a {};
  struct stat b {};
  return other != nullptr && stat(path.c_str(), &a) == 0 && stat(other, &b) == 0 &&
         S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The longest name a directory entry can have there.
size_t name_max_in(const std::string& dir) {
  const long limit = pathconf(dir.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<size_t>(limit) : 255;
}

// mode: the permissions to give the result, or -1 for the usual ones of a new file.
bool open_temp(const char* program, OutputFile& out, int mode = -1) {
  int slot = 0;
  while (slot < temp_slots && temp_active[slot] != 0) ++slot;
  if (slot == temp_slots) {
    cannot_write(program, out, "too many outputs at once");
    return false;
  }
  // Beside the target, so that the rename at the end stays within one file system. The
  // suffix takes the place of the name's last bytes where the name and it would not fit in
  // one directory entry together.
  constexpr char suffix[] = ".tmp-XXXXXX";
  constexpr size_t suffix_length = sizeof suffix - 1;
  const size_t slash = out.target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : out.target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? out.target : out.target.substr(slash + 1);
  const size_t name_max = name_max_in(dir);
  const size_t kept =
      name_max > suffix_length ? std::min(base.size(), name_max - suffix_length) : base.size();
  const std::string prefix = slash == std::string::npos ? "" : dir;
  char* temp = temp_paths[slot];
  const int written = snprintf(temp, max_path, "%s%.*s%s", prefix.c_str(), static_cast<int>(kept),
                               base.c_str(), suffix);
  if (written < 0 || static_cast<size_t>(written) >= max_path) {
    cannot_write(program, out, "the name is too long");
    return false;
  }
  // Marked before it exists: mkostemp fills in the name before it creates the file, so a
  // signal at any moment finds the name of whatever was made.
  temp_active[slot] = 1;
  out.fd = mkostemp(temp, O_CLOEXEC);
  if (out.fd < 0) {
    temp_active[slot] = 0;
    cannot_write(program, out, strerror(errno));
    return false;
  }
  out.slot = slot;
  // mkstemp makes the file private; the result gets the mode of the file it replaces, or the
  // usual permissions of a new one.
  if (mode < 0) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = static_cast<int>(0666 & ~mask);
  }
  fchmod(out.fd, static_cast<mode_t>(mode));
  return true;
}

}  // namespace

bool output_open(const char* program, const char* name, OutputFile& out, const char* input) {
  out = OutputFile{name, name, OutputKind::renamed, -1, -1};
  if (strcmp(name, "-") == 0) {
    out.name = "standard output";
    out.kind = OutputKind::standard_output;
    out.fd = STDOUT_FILENO;
    return true;
  }
  // What the name leads to, through any links: the kernel's own answer, which also knows
  // the links under /proc that name no path, such as /dev/stdout onto a pipe.
  struct stat info {};
  if (stat(name, &info) != 0) {
    if (errno != ENOENT) {
      cannot_write(program, out, strerror(errno));
      return false;
    }
    // A new file, or a link to a name that does not exist yet: made where the links lead.
    if (!follow_links(out.name, out.target)) {
      cannot_write(program, out, strerror(errno));
      return false;
    }
    return open_temp(program, out);
  }
  if (S_ISDIR(info.st_mode)) {
    cannot_write(program, out, "it is a directory");
    return false;
  }
  if (S_ISREG(info.st_mode)) {
    if (same_regular_file(name, input)) {
      cannot_write(program, out, "it is the input file");
      return false;
    }
    // The temporary goes beside the file itself and is renamed over it, not over a link.
    char* real = realpath(name, nullptr);
    if (real == nullptr) {
      cannot_write(program, out, strerror(errno));
      return false;
    }
    out.target = real;
    free(real);
    // Its permissions, not a set-user or set-group bit: the new file may have another owner.
    return open_temp(program, out, static_cast<int>(info.st_mode & 0777));
  }
  // A device, FIFO or socket: it stays what it is, and takes the bytes as they come.
  out.kind = OutputKind::direct;
  out.fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (out.fd < 0) {
    cannot_write(program, out, strerror(errno));
    return false;
  }
  return true;
}

bool output_open_scratch(const char* program, const std::string& dir, const char* stem,
                         OutputFile& out) {
  const std::string name = dir + "/" + stem;
  out = OutputFile{name, name, OutputKind::renamed, -1, -1};
  return open_temp(program, out);
}

bool output_is_standard_output(const OutputFile& out) {
  if (out.kind == OutputKind::standard_output) return true;
  struct stat a {};
  struct stat b {};
  if (fstat(STDOUT_FILENO, &b) != 0) return false;
  // A file that is replaced (-o /dev/stdout > f.wav) is the one standard output still has open
  // until the rename: what goes there would be lost with it.
  const bool same = out.kind == OutputKind::direct ? out.fd >= 0 && fstat(out.fd, &a) == 0
                                                   : stat(out.target.c_str(), &a) == 0;
  return same && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool output_refuse_terminal(const char* program, const OutputFile& out) {
  if (out.kind == OutputKind::renamed || isatty(out.fd) == 0) return true;
  cannot_write(program, out, "it is a terminal (redirect it to a file or a pipe)");
  return false;
}

const char* output_writing_path(const OutputFile& out) {
  return out.slot >= 0 ? temp_paths[out.slot] : out.target.c_str();
}

bool output_write(OutputFile& out, const void* bytes, size_t length) {
  if (output_write_fd(out.fd, bytes, length)) return true;
  // The reader went away: nothing of the output is wanted any more.
  if (errno == EPIPE && signals_pipe_fatal()) remove_outputs_and_die(SIGPIPE);
  return false;
}

bool output_write_fd(int fd, const void* bytes, size_t length) {
  const char* at = static_cast<const char*>(bytes);
  while (length > 0) {
    const ssize_t written = write(fd, at, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    at += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

bool output_commit(const char* program, OutputFile& out) {
  bool ok = true;
  if (out.fd >= 0 && out.kind != OutputKind::standard_output) {
    ok = close(out.fd) == 0;
    out.fd = -1;
  }
  if (ok && out.slot >= 0) ok = rename(temp_paths[out.slot], out.target.c_str()) == 0;
  if (!ok) {
    cannot_write(program, out, strerror(errno));
    output_discard(out);
    return false;
  }
  if (out.slot >= 0) temp_active[out.slot] = 0;
  out.slot = -1;
  return true;
}

void output_discard(OutputFile& out) {
  if (out.fd >= 0 && out.kind != OutputKind::standard_output) close(out.fd);
  out.fd = -1;
  if (out.slot >= 0) {
    unlink(temp_paths[out.slot]);
    temp_active[out.slot] = 0;
  }
  out.slot = -1;
}

bool output_dir_make(const char* program, const std::string& path, bool& made) {
  made = false;
  if (path.size() >= max_path) {
    fprintf(stderr, "%s: cannot make '%s': the name is too long\n", program, path.c_str());
    return false;
  }
  snprintf(made_dir, max_path, "%s", path.c_str());
  if (mkdir(path.c_str(), 0777) == 0) {
    made = true;
    made_dir_active = 1;
    return true;
  }
  const int error = errno;
  struct stat info {};
  if (error == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
  fprintf(stderr, "%s: cannot make '%s': %s\n", program, path.c_str(),
          error == EEXIST ? "it exists and is not a directory" : strerror(error));
  return false;
}

void output_dir_remove(const std::string& path, bool made) {
  if (made) rmdir(path.c_str());
  made_dir_active = 0;
}

void output_dir_keep() { made_dir_active = 0; }

void output_signals_install() {
  signals_catch({SIGINT, SIGTERM, SIGHUP}, remove_outputs_and_die);
  signals_ignore_write_failures();
}

void output_child(pid_t pid) { child_pid = pid; }
