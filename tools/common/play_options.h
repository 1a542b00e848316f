// The options of the tools that play a module through the audio stream (xm-render, xm-play):
// the module, how long to play it, and help.
#pragma once

#include <cstdint>

#include "player/sample_rate.h"

// The longest stretch --seconds asks for, and the cut of a song that never comes back.
inline constexpr int64_t play_max_seconds = 30 * 60;
inline constexpr int64_t play_max_frames = play_max_seconds * sample_rate;

struct PlayOptions {
  const char* input = nullptr;  // the module's file name; - for standard input
  int64_t frames = 0;           // 0: the song once through
  bool help = false;
};

// The frames of a number of seconds, rounded to the nearest frame; 0 when the text is not a
// plain decimal above 0 and at most play_max_seconds.
int64_t play_seconds_frames(const char* text);

// Reads argv[i] when it is one of the shared options or the input file, moving i past the
// value an option takes: -h or --help (sets help; the caller stops reading there), --seconds N,
// and the one input file. Any other option is refused as unknown, so the tool reads its own
// options before it calls this. False after saying what is wrong.
bool play_option_read(const char* program, int argc, char** argv, int& i, PlayOptions& options);

// What must hold once every argument is read: an input file was given. False after saying so.
bool play_options_complete(const char* program, const PlayOptions& options);
