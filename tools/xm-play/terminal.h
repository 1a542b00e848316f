// xm-play's keys: standard input as a terminal that hands over each key at once, without
// echo, and back as it was on every way out.
#pragma once

#include <cstddef>

enum class Key {
  none,
  space,
  left,
  right,
  up,
  down,
  digit,  // with the digit's value
  quit,   // q, Q or Escape
  other,
};

struct KeyPress {
  Key key;
  int digit;  // 0..9 for Key::digit
};

// When standard input is a terminal: keys without echo and without waiting for a line
// (Ctrl-C and the other signal keys keep working), the terminal's state kept to restore it.
// Also restores it at exit and on SIGHUP, SIGQUIT and SIGABRT (then dies of the signal as
// before) where the tool has left them at their default action (one ignored stays ignored;
// one the tool catches is the tool's to restore on), and around a stop by Ctrl-Z. False, and
// nothing changed, when standard input is not a terminal.
bool terminal_keys_begin();

// Puts the terminal back as terminal_keys_begin found it; nothing when it changed nothing.
// Safe in a signal handler and more than once: the signal paths call it.
void terminal_restore();

// The keys typed since the last call, at most `room`, without waiting; returns how many.
size_t terminal_read_keys(KeyPress* keys, size_t room);

// Reads keys out of bytes as a terminal sends them: arrow keys as ESC [ A..D or ESC O A..D,
// Escape alone as quit. Returns how many were read, at most `room`.
size_t terminal_parse_keys(const unsigned char* bytes, size_t length, KeyPress* keys, size_t room);
