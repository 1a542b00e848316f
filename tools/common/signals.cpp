#include "tools/common/signals.h"

#include <signal.h>
#include <unistd.h>

void signals_catch(std::initializer_list<int> signal_numbers, void (*handler)(int)) {
  for (const int signal_number : signal_numbers) {
    struct sigaction before {};
    if (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

void signals_die(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  // Within its own handler the signal is blocked: let it through.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

namespace {

// What the caller left SIGPIPE as, read before the tool first ignores it.
bool pipe_disposition_read = false;
bool pipe_ignored_at_start = false;

}  // namespace

void signals_ignore_write_failures() {
  const auto before = signal(SIGPIPE, SIG_IGN);
  if (!pipe_disposition_read) pipe_ignored_at_start = before == SIG_IGN;
  pipe_disposition_read = true;
  signal(SIGXFSZ, SIG_IGN);
}

bool signals_pipe_fatal() { return pipe_disposition_read && !pipe_ignored_at_start; }
