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

enum class OptionRead { not_mine, read, usage_error };

// Reads argv[i], and its argument (moving i on), when it is one of these options; says what
// is wrong on a usage error.
OptionRead song_options_read(const char* program, int argc, char** argv, int& i,
                             SongOptions& options);

// Checks the options against the loaded module and gives the channels muted; false after a
// usage error (a channel or an order position the module lacks).
bool song_options_check(const char* program, const SongOptions& options, const Song& song,
                        uint32_t& muted);
