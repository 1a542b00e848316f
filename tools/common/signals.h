// How the tools take the signals that stop them, as careful Unix tools do: a signal the
// caller ignored (nohup's hangup) stays ignored, and a tool stopped by a signal cleans up and
// then dies of that same signal, so that a shell loop or make sees the interruption and
// stops as well.
#pragma once

#include <initializer_list>

// Installs the handler for each of the signals that was not ignored when the tool started.
void signals_catch(std::initializer_list<int> signal_numbers, void (*handler)(int));

// Ends the process by the signal's default action; _exit(128 + the signal) should it survive
// that. Safe in a signal handler.
[[noreturn]] void signals_die(int signal_number);

// SIGPIPE and SIGXFSZ are ignored, so that a reader going away or a file-size limit is a
// failed write that the tool sees and cleans up after ("File too large" is reported).
void signals_ignore_write_failures();

// Whether a write that fails with EPIPE ends the tool: it then cleans up and dies of SIGPIPE
// quietly, as a plain filter does when its reader goes away. Not when the caller ignored
// SIGPIPE as the tool started: the tool then reports "Broken pipe" like any failed write.
bool signals_pipe_fatal();
