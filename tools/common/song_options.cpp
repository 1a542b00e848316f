#include "tools/common/song_options.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "player/song.h"
#include "tools/common/cli.h"

OptionRead song_options_read(const char* program, int argc, char** argv, int& i,
                             SongOptions& options) {
  const char* arg = argv[i];
  const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
  if (strcmp(arg, "--start") == 0) {
    if (value == nullptr) {
      cli_usage_error(program, "--start needs an order position");
      return OptionRead::usage_error;
    }
    if (!cli_parse_whole(value, 0, 255, options.start_order)) {
      cli_usage_error(program, "--start takes an order position from 0 to 255, not", value);
      return OptionRead::usage_error;
    }
    ++i;
    return OptionRead::read;
  }
  const bool mute = strcmp(arg, "--mute") == 0;
  if (!mute && strcmp(arg, "--solo") != 0) return OptionRead::not_mine;
  if (value == nullptr) {
    cli_usage_error(program,
                    mute ? "--mute needs a list of channels" : "--solo needs a list of channels");
    return OptionRead::usage_error;
  }
  ++i;
  ChannelList named;
  if (!channel_list_option(program, arg, value, named)) return OptionRead::usage_error;
  // Each --mute (or --solo) adds its channels to those the earlier ones named.
  ChannelList& list = mute ? options.mute : options.solo;
  list.channels |= named.channels;
  list.highest = std::max(list.highest, named.highest);
  (mute ? options.muting : options.soloing) = true;
  return OptionRead::read;
}

bool song_options_check(const char* program, const SongOptions& options, const Song& song,
                        uint32_t& muted) {
  if (!channel_list_muted(program, options.muting ? &options.mute : nullptr,
                          options.soloing ? &options.solo : nullptr, song.channel_count, muted)) {
    return false;
  }
  if (options.start_order >= song.song_length) {
    const std::string message = "--start " + std::to_string(options.start_order) +
                                " is past the song's last order position, " +
                                std::to_string(song.song_length - 1);
    cli_usage_error(program, message.c_str());
    return false;
  }
  return true;
}
