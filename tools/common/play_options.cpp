#include "tools/common/play_options.h"

#include "tools/common/cli.h"

static PlayOptions& play_options_of(void* user) { return *static_cast<PlayOptions*>(user); }

static bool read_seconds(const char* program, const char* value, void* user) {
  return cli_parse_frames(program, "--seconds", value, play_max_seconds, sample_rate,
                          play_options_of(user).frames);
}

static bool read_start(const char* program, const char* value, void* user) {
  return song_option_start(program, value, play_options_of(user).song);
}

static bool read_mute(const char* program, const char* value, void* user) {
  return song_option_channels(program, true, value, play_options_of(user).song);
}

static bool read_solo(const char* program, const char* value, void* user) {
  return song_option_channels(program, false, value, play_options_of(user).song);
}

static constexpr OptionSpec play_specs[] = {
    {"--seconds", true, "--seconds needs a number", read_seconds},
    {"--start", true, "--start needs an order position", read_start},
    {"--mute", true, "--mute needs a list of channels", read_mute},
    {"--solo", true, "--solo needs a list of channels", read_solo},
};

std::span<const OptionSpec> play_option_specs() { return play_specs; }

bool play_option_operand(const char* program, const char* arg, void* user) {
  PlayOptions& options = play_options_of(user);
  if (options.input != nullptr && !options.several_inputs) {
    cli_usage_error(program, "only one input file can be given; a second was", arg);
    return false;
  }
  if (options.input == nullptr) options.input = arg;
  options.inputs.push_back(arg);
  return true;
}

bool play_arg_is_option(const PlayOptions& options, const char* arg) {
  return !options.options_done && arg[0] == '-' && arg[1] != '\0';
}

bool play_option_read(const char* program, int argc, char** argv, int& i, PlayOptions& options) {
  const OptionTable table{play_specs, play_option_operand, &options};
  OptionCursor cursor{i, options.options_done};
  const OptionStep step = option_read_next(program, table, argc, argv, cursor);
  // The caller's loop steps past the last argument read.
  i = cursor.at - 1;
  options.options_done = cursor.options_done;
  options.help = step == OptionStep::help || step == OptionStep::version;
  options.version = step == OptionStep::version;
  return step != OptionStep::usage_error;
}

bool play_options_complete(const char* program, const PlayOptions& options) {
  if (options.input != nullptr) return true;
  cli_usage_error(program, "no input file given");
  return false;
}

void play_options_answer(const char* program, const PlayOptions& options, const char* help_text) {
  option_answer(program, options.version ? OptionStep::version : OptionStep::help, help_text);
}
