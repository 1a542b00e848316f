#include "tools/xm-play/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>

namespace {

termios saved{};
termios keys_mode{};
volatile sig_atomic_t keys_on = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;
bool handlers_installed = false;

// Dies of the signal as it would have without us, once the terminal is back.
void restore_and_die(int signal_number) {
  terminal_restore();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Ctrl-Z: the shell gets the terminal as it was. Continued, the player takes the keys again
// once it is in the foreground (fg), not in the background (bg): terminal_keys_follow.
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
  continued = 1;
  signal(SIGTSTP, stop_with_terminal);
}

void note_resize(int /*signal_number*/) { resized = 1; }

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

bool terminal_keys_possible() { return isatty(STDIN_FILENO) != 0; }

bool terminal_foreground(int fd) { return isatty(fd) != 0 && tcgetpgrp(fd) == getpgrp(); }

bool terminal_keys_follow() {
  if (keys_on != 0 || !terminal_foreground(STDIN_FILENO)) return keys_on != 0;
  // Read afresh each time: the user may have changed the terminal while it was away.
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return false;
  keys_mode = saved;
  keys_mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keys_mode.c_cc[VMIN] = 0;
  keys_mode.c_cc[VTIME] = 0;
  if (!handlers_installed) {
    handlers_installed = true;
    atexit(terminal_restore);
    for (int signal_number : {SIGHUP, SIGQUIT, SIGABRT}) {
      catch_unless_ignored(signal_number, restore_and_die);
    }
    catch_unless_ignored(SIGTSTP, stop_with_terminal);
  }
  // Sent to the background between the look and the change, the change would stop the
  // player (SIGTTOU): a last look just before keeps that moment short.
  if (!terminal_foreground(STDIN_FILENO)) return false;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keys_mode) != 0) return false;
  keys_on = 1;
  return true;
}

void terminal_restore() {
  if (keys_on != 0) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  keys_on = 0;
}

void terminal_watch_size() {
  struct sigaction action {};
  action.sa_handler = note_resize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
}

bool terminal_continued() {
  if (continued == 0) return false;
  continued = 0;
  return true;
}

bool terminal_resized() {
  if (resized == 0) return false;
  resized = 0;
  return true;
}

int terminal_columns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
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
      } else if (b > ' ' && b < 0x7F) {
        press = KeyPress{Key::character, b};
      }
      ++i;
    }
    keys[count++] = press;
  }
  return count;
}

size_t terminal_read_keys(KeyPress* keys, size_t room) {
  if (keys_on == 0) return 0;
  unsigned char bytes[64];
  const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
  if (got <= 0) return 0;
  return terminal_parse_keys(bytes, static_cast<size_t>(got), keys, room);
}
