#include "tools/common/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "tools/common/cli.h"
#include "tools/common/signals.h"

namespace {

int first_write_error = 0;  // errno of standard output's first failed write

// stdio's write to standard output: all of it, or nothing more with the reason kept.
ssize_t write_standard_output(void*, const char* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t wrote = write(STDOUT_FILENO, bytes + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      const int error = wrote < 0 ? errno : EIO;
      if (first_write_error == 0) first_write_error = error;
      errno = error;
      return static_cast<ssize_t>(done);  // 0 tells stdio of the failure
    }
    done += static_cast<size_t>(wrote);
  }
  return static_cast<ssize_t>(size);
}

}  // namespace

void standard_streams_guard() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower numbers are open by now, so open takes this one.
    open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
  }
  static constexpr cookie_io_functions_t functions{nullptr, write_standard_output, nullptr,
                                                   nullptr};
  FILE* own = fopencookie(nullptr, "w", functions);
  if (own == nullptr) return;
  // Buffered as the C library buffers standard output: by line on a terminal.
  setvbuf(own, nullptr, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
  fflush(stdout);
  stdout = own;
}

int standard_output_finish(const char* program) {
  errno = 0;
  const bool flushed = fflush(stdout) == 0;
  const int error = first_write_error != 0 ? first_write_error : errno;
  if (flushed && ferror(stdout) == 0) return exit_ok;
  if (error == EPIPE && signals_pipe_fatal()) signals_die(SIGPIPE);
  fprintf(stderr, "%s: cannot write standard output: %s\n", program,
          error != 0 ? strerror(error) : "an earlier write failed");
  return exit_failure;
}
