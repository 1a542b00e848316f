// The silent pass of a kit's song: the player and the audio stream's chunk rendering run the
// song from its start, as the demo's stream does, with nothing played, and report what the
// time line needs: the song time the frames read for every chunk, the first frame of every
// row, the note onsets of chosen channels and the end of the song's first pass (the rule
// xm-render uses). The song times are the stream's own count, which drops each rendered
// run's fraction of a millisecond, so they are the times the demo's frames read.
#pragma once

#include <cstdint>
#include <vector>

#include "player/song.h"

struct KitOnset {
  uint32_t song_time_ms;  // the song time when the tick that starts the note begins
  int64_t frame;          // that tick's first frame, from the song's start
  uint32_t channels;      // bit c: channel c (0-based, below 32) starts a note there
};

// Where the pass may stop: it runs at most its limit of sound, and stops at the first of these
// that it is given.
struct KitPassStop {
  bool at_first_pass_end;  // once the song's first pass ends
  int64_t frame;           // -1, or once the chunk that holds this frame is rendered
  double song_time_ms;     // -1, or once a chunk's song time reaches this
};

struct KitPassResult {
  std::vector<KitOnset> onsets;  // in time order, of every chosen channel together
  // The song time at the end of each chunk rendered, by overall chunk: what the frames read
  // while that chunk plays.
  std::vector<uint32_t> chunk_song_times_ms;
  std::vector<int64_t> row_frames;  // the first frame of each row tick, in the order played
  bool ended;                       // the first pass ended within what was rendered
  uint32_t end_song_time_ms;        // where it ended
  int64_t end_frame;
};

// The song time of a row at the song's initial speed and BPM, as the stream counts it over
// a long run at that tempo.
double kit_row_song_time_ms(Song* song);

// Runs the pass up to max_seconds of sound or the stop; the song is left stopped, ready to
// start afresh. After the first pass ends nothing more is recorded when the pass stops there.
// False when the sound rendering cannot be set up.
bool kit_pass_run(Song* song, const std::vector<int32_t>& channels, int64_t max_seconds,
                  const KitPassStop& stop, KitPassResult& result);
