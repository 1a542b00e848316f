// What the command-line tools share: their exit codes and how they parse and report
// their arguments.
#pragma once

inline constexpr int exit_ok = 0;
inline constexpr int exit_failure = 1;  // the input, the output or the system failed
inline constexpr int exit_usage = 2;    // bad arguments

// Says on standard error what is wrong with the arguments, as "PROGRAM: MESSAGE 'DETAIL'",
// and where help is.
void cli_usage_error(const char* program, const char* message, const char* detail = nullptr);

// A decimal number of seconds above 0 and at most max_seconds; false for anything else.
bool cli_parse_seconds(const char* text, double max_seconds, double& seconds);
