#include "tools/common/play_options.h"

#include <iterator>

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

static constexpr OptionEntry play_specs[] = {
    {"--seconds", true, "--seconds needs a number", read_seconds},
    {"--start", true, "--start needs an order position", read_start},
    {"--mute", true, "--mute needs a list of channels", read_mute},
    {"--solo", true, "--solo needs a list of channels", read_solo},
};

bool play_options_read(const char* program, std::vector<OptionEntry> entries, PlayOptions& options,
                       const char* help_text, int argc, char** argv) {
  entries.insert(entries.end(), std::begin(play_specs), std::end(play_specs));
  const OptionTable table{entries, play_option_operand, &options};
  const OptionStep step = options_read(program, table, help_text, argc, argv);
  options.help = step != OptionStep::read;
  return step != OptionStep::usage_error;
}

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

bool play_options_complete(const char* program, const PlayOptions& options) {
  if (options.input != nullptr) return true;
  cli_usage_error(program, "no input file given");
  return false;
}
