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

void standard_streams_guard() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower numbers are open by now, so open takes this one.
    open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
  }
}

int standard_output_finish(const char* program) {
  errno = 0;
  const bool flushed = fflush(stdout) == 0;
  const int error = errno;
  if (flushed && ferror(stdout) == 0) return exit_ok;
  if (error == EPIPE && signals_pipe_fatal()) signals_die(SIGPIPE);
  fprintf(stderr, "%s: cannot write standard output: %s\n", program,
          error != 0 ? strerror(error) : "an earlier write failed");
  return exit_failure;
}
