// xm-play's status line on a terminal: where the sound heard is, and a level meter per
// channel, fitted to the terminal's width.
#pragma once

#include <cstdint>
#include <string>

struct StatusLine {
  int32_t order;
  int32_t song_length;
  int32_t row;
  int64_t time_ms;        // the clock time of what is heard, from the song's start
  const uint8_t* levels;  // 0..255, one per channel
  int32_t channel_count;
  uint32_t muted;
  bool paused;
  int32_t cursor;  // the channel the channel keys work on, from 0; -1 to show none
};

// The line in at most columns - 1 characters (the last column would make some terminals wrap):
// the position and time, the channel cursor, "paused", and a meter per channel, a few characters
// each (one each past 12 channels, or where the width asks for it): the level as a bar of '='
// and '-', an 'm' for a muted channel. What does not fit goes, the meters first, then the words.
std::string status_line(const StatusLine& status, int columns);
