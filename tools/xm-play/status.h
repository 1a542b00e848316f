// xm-play's status line on a terminal: where the sound heard is, and a level meter per
// channel.
#pragma once

#include <cstdint>
#include <string>

// One meter per channel, a few characters each (one each past 12 channels): the level
// 0..255 as a bar of '=' and '-', an 'm' for a muted channel; then "paused" when paused.
std::string status_meters(const uint8_t* levels, int32_t channel_count, uint32_t muted,
                          bool paused);
