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
  digit,      // with the digit's value
  character,  // another printable character, with its code
  quit,       // q, Q or Escape
  other,
};

struct KeyPress {
  Key key;
  int value;  // 0..9 for Key::digit, the character for Key::character
};

// Whether keys can be read at all: standard input is a terminal.
bool terminal_keys_possible();

// Whether the process is in the foreground process group of the terminal on fd: it may change
// the terminal and read from it without being stopped (SIGTTOU, SIGTTIN).
bool terminal_foreground(int fd);

// Called often while playing: once standard input is a terminal whose foreground the player
// is in, takes the keys: no echo and no waiting for a line (Ctrl-C and the other signal keys
// keep working), the terminal's state kept to restore it. Started in the background, or sent
// there with Ctrl-Z and bg, the player leaves the terminal alone until it is in the foreground
// again. Also restores the terminal at exit and on SIGHUP, SIGQUIT and SIGABRT (then dies of
// the signal as before) where the tool has left them at their default action (one ignored
// stays ignored; one the tool catches is the tool's to restore on), and before a stop by
// Ctrl-Z. Whether the keys are the player's now.
bool terminal_keys_follow();

// Whether the player has been stopped by Ctrl-Z and continued (fg or bg) since the last look:
// the shell has written to the terminal meanwhile.
bool terminal_continued();

// Puts the terminal back as terminal_keys_follow found it; nothing when it changed nothing.
// Safe in a signal handler and more than once: the signal paths call it.
void terminal_restore();

// The width of the terminal on standard output, in columns (80 when it does not say), and
// whether it has changed since the last look (SIGWINCH, once terminal_watch_size is called).
int terminal_columns();
void terminal_watch_size();
bool terminal_resized();

// The keys typed since the last call, at most `room`, without waiting; returns how many.
size_t terminal_read_keys(KeyPress* keys, size_t room);

// Reads keys out of bytes as a terminal sends them: arrow keys as ESC [ A..D or ESC O A..D,
// Escape alone as quit, printable characters as they are. Returns how many were read, at most
// `room`.
size_t terminal_parse_keys(const unsigned char* bytes, size_t length, KeyPress* keys, size_t room);
