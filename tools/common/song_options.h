// The options xm-render and xm-play share for what of the song is heard: --start ORDER,
// --mute LIST and --solo LIST.
#pragma once

#include <cstdint>

#include "tools/common/channel_list.h"

struct Song;

struct SongOptions {
  int64_t start_order = 0;
  ChannelList mute;
  ChannelList solo;
  bool muting = false;
  bool soloing = false;
};

// --start with its value; false after saying what is wrong.
bool song_option_start(const char* program, const char* value, SongOptions& options);

// --mute (or, not mute, --solo) with its list; false after saying what is wrong.
bool song_option_channels(const char* program, bool mute, const char* value, SongOptions& options);

// Checks the options against the loaded module and gives the channels muted; false after a
// usage error (a channel or an order position the module lacks).
bool song_options_check(const char* program, const SongOptions& options, const Song& song,
                        uint32_t& muted);
