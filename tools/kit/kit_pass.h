// The silent pass of a kit's song: the player and the audio stream's chunk rendering run the
// song from its start, as the demo's stream does, with nothing played, and report the song
// times the time line needs: the note onsets of chosen channels and the end of the song's
// first pass (the rule xm-render uses). The song times are the stream's own count, which
// drops each rendered run's fraction of a millisecond, so they are the times the demo's
// frames read.
#pragma once

#include <cstdint>
#include <vector>

#include "player/song.h"

struct KitOnset {
  uint32_t song_time_ms;  // the song time when the tick that starts the note begins
  int64_t frame;          // that tick's first frame, from the song's start
};

struct KitPassResult {
  std::vector<KitOnset> onsets;  // in time order, of every chosen channel together
  bool ended;                    // the first pass ended within the limit
  uint32_t end_song_time_ms;     // where it ended
  int64_t end_frame;
};

// The song time of a row at the song's initial speed and BPM, as the stream counts it over
// a long run at that tempo.
double kit_row_song_time_ms(Song* song);

// Runs the pass up to max_seconds of sound; the song is left stopped, ready to start afresh.
// False when the sound rendering cannot be set up.
bool kit_pass_run(Song* song, const std::vector<int32_t>& channels, int64_t max_seconds,
                  KitPassResult& result);
