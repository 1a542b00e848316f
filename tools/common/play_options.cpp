#include "tools/common/play_options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// A number for an option that takes a plain decimal from low to high, with a minus sign when
// low is below 0. False after saying what is wrong.
static bool read_number(const char* program, const char* option, const char* text, double low,
                        double high, double& value) {
  const bool negative = low < 0.0 && text[0] == '-';
  const char* digits = negative ? text + 1 : text;
  const double number = cli_is_plain_decimal(digits) ? strtod(digits, nullptr) : -1.0;
  value = negative ? -number : number;
  if (number >= 0.0 && value >= low && value <= high) return true;
  char range[96];
  snprintf(range, sizeof range, "%s takes a number from %g to %g, not", option, low, high);
  cli_usage_error(program, range, text);
  return false;
}

static bool read_repeat(const char* program, const char* text, void* user) {
  if (cli_parse_whole(text, 0, 1000, play_options_of(user).repeats)) return true;
  cli_usage_error(program, "--repeat takes a whole number from 0 to 1000, not", text);
  return false;
}

static bool read_fade(const char* program, const char* text, void* user) {
  return cli_parse_frames(program, "--fade", text, play_max_seconds, sample_rate,
                          play_options_of(user).fade_frames);
}

static bool read_gain(const char* program, const char* text, void* user) {
  return read_number(program, "--gain", text, -60.0, 20.0, play_options_of(user).gain_db);
}

static bool read_stereo(const char* program, const char* text, void* user) {
  return read_number(program, "--stereo", text, 0.0, 200.0, play_options_of(user).stereo_percent);
}

static bool read_channels(const char* program, const char* text, void* user) {
  if (strcmp(text, "1") != 0 && strcmp(text, "2") != 0) {
    cli_usage_error(program, "--channels takes 1 or 2, not", text);
    return false;
  }
  play_options_of(user).channels = text[0] - '0';
  return true;
}

static constexpr OptionEntry play_entries[] = {
    {"--seconds", true, "--seconds needs a number", read_seconds},
    {"--start", true, "--start needs an order position", read_start},
    {"--mute", true, "--mute needs a list of channels", read_mute},
    {"--solo", true, "--solo needs a list of channels", read_solo},
    {"--repeat", true, "--repeat needs a number", read_repeat},
    {"--fade", true, "--fade needs a number", read_fade},
    {"--gain", true, "--gain needs a number", read_gain},
    {"--stereo", true, "--stereo needs a number", read_stereo},
    {"--channels", true, "--channels needs a number", read_channels},
};

bool play_options_read(const char* program, std::vector<OptionEntry> entries, PlayOptions& options,
                       const char* help_text, int argc, char** argv) {
  entries.insert(entries.end(), std::begin(play_entries), std::end(play_entries));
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
  if (options.input == nullptr) {
    cli_usage_error(program, "no input file given");
    return false;
  }
  if (options.repeats > 0 && options.frames > 0) {
    cli_usage_error(program, "--repeat is for a song once through; it does not go with --seconds");
    return false;
  }
  return true;
}

SoundShape play_options_shape(const PlayOptions& options, int64_t length) {
  SoundShape shape;
  shape.gain = sound_shape_gain(options.gain_db);
  shape.stereo = static_cast<float>(options.stereo_percent / 100.0);
  shape.mono = options.channels == 1;
  shape.length = length;
  shape.fade_frames = std::min(options.fade_frames, length);
  return shape;
}
