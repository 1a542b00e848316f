#include "tools/common/cli.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

void cli_usage_error(const char* program, const char* message, const char* detail) {
  if (detail != nullptr) {
    fprintf(stderr, "%s: %s '%s'\n", program, message, detail);
  } else {
    fprintf(stderr, "%s: %s\n", program, message);
  }
  fprintf(stderr, "Try '%s --help'.\n", program);
}

bool cli_is_plain_decimal(const char* text) {
  if (text == nullptr) return false;
  int digits = 0;
  bool point = false;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c >= '0' && *c <= '9') {
      ++digits;
    } else if (*c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits > 0;
}

bool cli_parse_whole(const char* text, int64_t low, int64_t high, int64_t& value) {
  if (text == nullptr || *text == '\0') return false;
  int64_t parsed = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    // Past high there is no need to count further, and no room to overflow.
    if (parsed <= high) parsed = parsed * 10 + (*c - '0');
  }
  if (parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

bool cli_parse_seconds(const char* text, double max_seconds, double& seconds) {
  if (!cli_is_plain_decimal(text)) return false;
  // The form is checked: strtod reads it as the decimal it is.
  const double parsed = strtod(text, nullptr);
  if (!(parsed > 0.0 && parsed <= max_seconds)) return false;
  seconds = parsed;
  return true;
}

bool cli_parse_frames(const char* program, const char* option, const char* text,
                      int64_t max_seconds, int32_t rate, int64_t& frames) {
  double seconds = 0.0;
  if (!cli_parse_seconds(text, static_cast<double>(max_seconds), seconds)) {
    const std::string message = std::string(option) + " takes a number above 0 and at most " +
                                std::to_string(max_seconds) + ", not";
    cli_usage_error(program, message.c_str(), text);
    return false;
  }
  frames = std::llround(seconds * rate);
  if (frames == 0) {
    const std::string message =
        "less than one frame (1/" + std::to_string(rate) + " s) in " + std::string(option);
    cli_usage_error(program, message.c_str(), text);
    return false;
  }
  return true;
}

bool cli_parse_exact_seconds(const char* text, int64_t max_seconds, int64_t& nanoseconds) {
  constexpr int max_decimals = 9;
  if (!cli_is_plain_decimal(text)) return false;
  int64_t whole = 0;
  int64_t fraction = 0;
  int decimals = 0;
  bool point = false;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '.') {
      point = true;
    } else if (point) {
      if (++decimals > max_decimals) return false;
      fraction = fraction * 10 + (*c - '0');
    } else if (whole <= max_seconds) {
      whole = whole * 10 + (*c - '0');
    }
  }
  for (int i = decimals; i < max_decimals; ++i) fraction *= 10;
  if (whole > max_seconds || (whole == max_seconds && fraction != 0)) return false;
  nanoseconds = whole * 1000000000 + fraction;
  return true;
}
