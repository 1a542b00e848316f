// What the command-line tools share: their exit codes and how they parse and report
// their arguments.
#pragma once

#include <cstdint>

inline constexpr int exit_ok = 0;
inline constexpr int exit_failure = 1;  // the input, the output or the system failed
inline constexpr int exit_usage = 2;    // bad arguments

// Says on standard error what is wrong with the arguments, as "PROGRAM: MESSAGE 'DETAIL'",
// and where help is.
void cli_usage_error(const char* program, const char* message, const char* detail = nullptr);

// Numbers on the command line are plain decimals: digits with at most one decimal point and
// at least one digit ("60", "0.5", "2.", ".25"). Signs, blanks, exponents, hexadecimal and
// the names of infinities are refused, so that every tool reads a number the same way and a
// typing slip cannot turn into a different value.
bool cli_is_plain_decimal(const char* text);

// A whole number from low to high, digits only.
bool cli_parse_whole(const char* text, int64_t low, int64_t high, int64_t& value);

// A plain decimal number of seconds above 0 and at most max_seconds.
bool cli_parse_seconds(const char* text, double max_seconds, double& seconds);

// The frames at rate of the option's plain decimal number of seconds, rounded to the nearest,
// above 0 and at most max_seconds. Otherwise says what is wrong as a usage error: a number
// the option does not take, or one too short for a single frame.
bool cli_parse_frames(const char* program, const char* option, const char* text,
                      int64_t max_seconds, int32_t rate, int64_t& frames);

// A plain decimal number of seconds from 0 to max_seconds with at most 9 decimals, kept
// exact as nanoseconds.
bool cli_parse_exact_seconds(const char* text, int64_t max_seconds, int64_t& nanoseconds);
