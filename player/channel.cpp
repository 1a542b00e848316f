#include "player/channel.h"

#include <cstring>

#include "player/voice.h"

Channel channels[max_channels];

void channels_reset(int32_t count) {
  if (count > max_channels) count = max_channels;
  for (int32_t c = 0; c < count; ++c) {
    channels[c] = Channel{};
    channels[c].voice = &voices[c];
  }
}
