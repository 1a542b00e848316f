// Channel lists on the command line (--mute, --solo): channel numbers from 1, and ranges,
// separated by commas: "1,3-5".
#pragma once

#include <cstdint>
#include <string>

// The channels a list names, bit c for channel c + 1; XM modules have at most 32.
struct ChannelList {
  uint32_t channels = 0;
  int32_t highest = 0;  // the highest number named, 0 for none
};

// Reads a list. On a fault, false with why saying what is wrong ("channel 0", "range 5-3").
bool channel_list_parse(const char* text, ChannelList& list, std::string& why);

// Reads the argument of a channel list option (--mute, --solo); false after a usage error
// that names the option and what is wrong.
bool channel_list_option(const char* program, const char* option, const char* text,
                         ChannelList& list);

// The channels that stay unheard in a module of channel_count channels: those that mute
// names, and with a solo list every channel it leaves out. False, after a usage error that
// names the option and the module's channel count, when a list names a channel the module
// lacks.
bool channel_list_muted(const char* program, const ChannelList* mute, const ChannelList* solo,
                        int32_t channel_count, uint32_t& muted);
