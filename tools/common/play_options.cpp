#include "tools/common/play_options.h"

#include <cstring>

#include "tools/common/cli.h"

bool play_arg_is_option(const PlayOptions& options, const char* arg) {
  return !options.options_done && arg[0] == '-' && arg[1] != '\0';
}

bool play_option_read(const char* program, int argc, char** argv, int& i, PlayOptions& options) {
  const char* arg = argv[i];
  if (!options.options_done && strcmp(arg, "--") == 0) {
    options.options_done = true;
    return true;
  }
  const bool option = play_arg_is_option(options, arg);
  if (option && (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0)) {
    options.help = true;
  } else if (option && strcmp(arg, "--version") == 0) {
    cli_version_exit(program);
  } else if (option && strcmp(arg, "--seconds") == 0) {
    if (i + 1 >= argc) {
      cli_usage_error(program, "--seconds needs a number");
      return false;
    }
    return cli_parse_frames(program, "--seconds", argv[++i], play_max_seconds, sample_rate,
                            options.frames);
  } else if (const OptionRead read = option
                                         ? song_options_read(program, argc, argv, i, options.song)
                                         : OptionRead::not_mine;
             read != OptionRead::not_mine) {
    return read == OptionRead::read;
  } else if (option) {
    cli_usage_error(program, "unknown option", arg);
    return false;
  } else if (options.input != nullptr && !options.several_inputs) {
    cli_usage_error(program, "only one input file can be given; a second was", arg);
    return false;
  } else {
    if (options.input == nullptr) options.input = arg;
    options.inputs.push_back(arg);
  }
  return true;
}

bool play_options_complete(const char* program, const PlayOptions& options) {
  if (options.input != nullptr) return true;
  cli_usage_error(program, "no input file given");
  return false;
}
