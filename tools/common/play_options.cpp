#include "tools/common/play_options.h"

#include <cmath>
#include <cstring>

#include "tools/common/cli.h"

int64_t play_seconds_frames(const char* text) {
  double seconds = 0.0;
  if (!cli_parse_seconds(text, static_cast<double>(play_max_seconds), seconds)) return 0;
  return static_cast<int64_t>(std::llround(seconds * sample_rate));
}

bool play_option_read(const char* program, int argc, char** argv, int& i, PlayOptions& options) {
  const char* arg = argv[i];
  if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
    options.help = true;
  } else if (strcmp(arg, "--seconds") == 0) {
    if (i + 1 >= argc) {
      cli_usage_error(program, "--seconds needs a number");
      return false;
    }
    options.frames = play_seconds_frames(argv[++i]);
    if (options.frames <= 0) {
      cli_usage_error(program, "--seconds takes a number above 0 and at most 1800, not", argv[i]);
      return false;
    }
  } else if (arg[0] == '-' && arg[1] != '\0') {
    cli_usage_error(program, "unknown option", arg);
    return false;
  } else if (options.input != nullptr) {
    cli_usage_error(program, "only one input file can be given; a second was", arg);
    return false;
  } else {
    options.input = arg;
  }
  return true;
}

bool play_options_complete(const char* program, const PlayOptions& options) {
  if (options.input != nullptr) return true;
  cli_usage_error(program, "no input file given");
  return false;
}
