#include "tools/common/channel_list.h"

#include <string>
#include <utility>

#include "tools/common/cli.h"

namespace {

constexpr int32_t most_channels = 32;

// A channel number at text, digits only; moves text past it.
bool channel_number(const char*& text, int32_t& number, std::string& why) {
  const char* start = text;
  int64_t value = 0;
  while (*text >= '0' && *text <= '9') {
    if (value <= most_channels) value = value * 10 + (*text - '0');
    ++text;
  }
  if (text == start) {
    why = *text == '\0' ? "a channel number is missing at the end"
                        : std::string("'") + *text + "' where a channel number should be";
    return false;
  }
  if (value < 1) {
    why = "channels are counted from 1, not 0";
    return false;
  }
  if (value > most_channels) {
    why = "channel " + std::string(start, text) + ": a module has at most 32 channels";
    return false;
  }
  number = static_cast<int32_t>(value);
  return true;
}

}  // namespace

bool channel_list_parse(const char* text, ChannelList& list, std::string& why) {
  list = ChannelList{};
  if (text == nullptr || *text == '\0') {
    why = "the list is empty";
    return false;
  }
  const char* at = text;
  while (true) {
    int32_t first = 0;
    if (!channel_number(at, first, why)) return false;
    int32_t last = first;
    if (*at == '-') {
      ++at;
      if (!channel_number(at, last, why)) return false;
      if (last < first) {
        why = "range " + std::to_string(first) + "-" + std::to_string(last) + " runs backwards";
        return false;
      }
    }
    for (int32_t c = first; c <= last; ++c) list.channels |= uint32_t{1} << (c - 1);
    if (last > list.highest) list.highest = last;
    if (*at == '\0') return true;
    if (*at != ',') {
      why = std::string("'") + *at + "' where a comma or a range should be";
      return false;
    }
    ++at;
  }
}

bool channel_list_option(const char* program, const char* option, const char* text,
                         ChannelList& list) {
  std::string why;
  if (channel_list_parse(text, list, why)) return true;
  const std::string message = std::string(option) +
                              " takes channel numbers from 1 and ranges such as 1,3-5; " + why +
                              ", in";
  cli_usage_error(program, message.c_str(), text);
  return false;
}

bool channel_list_muted(const char* program, const ChannelList* mute, const ChannelList* solo,
                        int32_t channel_count, uint32_t& muted) {
  for (const auto& [option, list] : {std::pair{"--mute", mute}, std::pair{"--solo", solo}}) {
    if (list == nullptr || list->highest <= channel_count) continue;
    const std::string message = std::string(option) + " names channel " +
                                std::to_string(list->highest) + ", but the module has " +
                                std::to_string(channel_count) + " channel" +
                                (channel_count == 1 ? "" : "s");
    cli_usage_error(program, message.c_str());
    return false;
  }
  const uint32_t all = channel_count >= 32 ? ~uint32_t{0} : (uint32_t{1} << channel_count) - 1;
  muted = 0;
  if (solo != nullptr) muted |= all & ~solo->channels;
  if (mute != nullptr) muted |= mute->channels;
  return true;
}
