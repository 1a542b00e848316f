#include "tools/xm-play/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>

namespace {

termios saved{};
termios keys_mode{};
volatile sig_atomic_t changed = 0;

void keys_mode_apply() {
  if (changed != 0) tcsetattr(STDIN_FILENO, TCSANOW, &keys_mode);
}

// Dies of the signal as it would have without us, once the terminal is back.
void restore_and_die(int signal_number) {
  terminal_restore();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Ctrl-Z: the shell gets the terminal as it was; back in the foreground, keys again.
void stop_with_terminal(int /*signal_number*/) {
  terminal_restore();
  signal(SIGTSTP, SIG_DFL);
  // Unblocked, the stop comes at once, inside this handler.
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);
  // Here once continued.
  signal(SIGTSTP, stop_with_terminal);
  keys_mode_apply();
}

void catch_unless_ignored(int signal_number, void (*handler)(int)) {
  struct sigaction before {};
  sigaction(signal_number, nullptr, &before);
  // Ignored, or caught by the tool itself, which then restores the terminal on its own way out.
  if (before.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

Key arrow(unsigned char final_byte) {
  switch (final_byte) {
    case 'A': return Key::up;
    case 'B': return Key::down;
    case 'C': return Key::right;
    case 'D': return Key::left;
    default: return Key::other;
  }
}

}  // namespace

bool terminal_keys_begin() {
  if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &saved) != 0) return false;
  keys_mode = saved;
  keys_mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keys_mode.c_cc[VMIN] = 0;
  keys_mode.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keys_mode) != 0) return false;
  changed = 1;
  atexit(terminal_restore);
  for (int signal_number : {SIGHUP, SIGQUIT, SIGABRT}) {
    catch_unless_ignored(signal_number, restore_and_die);
  }
  catch_unless_ignored(SIGTSTP, stop_with_terminal);
  return true;
}

void terminal_restore() {
  if (changed != 0) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

size_t terminal_parse_keys(const unsigned char* bytes, size_t length, KeyPress* keys, size_t room) {
  size_t count = 0;
  for (size_t i = 0; i < length && count < room;) {
    const unsigned char b = bytes[i];
    KeyPress press{Key::other, 0};
    if (b == 0x1B) {
      if (i + 2 < length && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
        press.key = arrow(bytes[i + 2]);
        i += 3;
      } else if (i + 1 == length) {
        press.key = Key::quit;  // Escape alone
        ++i;
      } else {
        ++i;  // the start of a sequence not known here
      }
    } else {
      if (b == ' ') {
        press.key = Key::space;
      } else if (b == 'q' || b == 'Q') {
        press.key = Key::quit;
      } else if (b >= '0' && b <= '9') {
        press = KeyPress{Key::digit, b - '0'};
      }
      ++i;
    }
    keys[count++] = press;
  }
  return count;
}

size_t terminal_read_keys(KeyPress* keys, size_t room) {
  if (changed == 0) return 0;
  unsigned char bytes[64];
  const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
  if (got <= 0) return 0;
  return terminal_parse_keys(bytes, static_cast<size_t>(got), keys, room);
}
