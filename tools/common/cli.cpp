#include "tools/common/cli.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

void cli_usage_error(const char* program, const char* message, const char* detail) {
  if (detail != nullptr) {
    fprintf(stderr, "%s: %s '%s'\n", program, message, detail);
  } else {
    fprintf(stderr, "%s: %s\n", program, message);
  }
  fprintf(stderr, "Try '%s --help'.\n", program);
}

bool cli_parse_seconds(const char* text, double max_seconds, double& seconds) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  seconds = strtod(text, &end);
  return errno == 0 && *end == '\0' && std::isfinite(seconds) && seconds > 0.0 &&
         seconds <= max_seconds;
}
