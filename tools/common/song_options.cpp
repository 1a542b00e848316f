#include "tools/common/song_options.h"

#include <algorithm>
#include <string>

#include "player/song.h"
#include "tools/common/cli.h"

bool song_option_start(const char* program, const char* value, SongOptions& options) {
  if (cli_parse_whole(value, 0, 255, options.start_order)) return true;
  cli_usage_error(program, "--start takes an order position from 0 to 255, not", value);
  return false;
}

bool song_option_channels(const char* program, bool mute, const char* value, SongOptions& options) {
  ChannelList named;
  if (!channel_list_option(program, mute ? "--mute" : "--solo", value, named)) return false;
  // Each --mute (or --solo) adds its channels to those the earlier ones named.
  ChannelList& list = mute ? options.mute : options.solo;
  list.channels |= named.channels;
  list.highest = std::max(list.highest, named.highest);
  (mute ? options.muting : options.soloing) = true;
  return true;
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
