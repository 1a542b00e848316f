#include "player/song_position.h"

#include "player/sample_rate.h"
#include "player/song.h"

// The loader keeps song_length in 1..256 and every order entry in use below
// pattern_count; jumps and the restart position stay below song_length.
const Pattern& song_current_pattern(const Song* song) {
  return song->patterns[song->order_table[song->playback.current_order]];
}

const PatternCell* song_row_cells(const Song* song) {
  const Pattern& pattern = song_current_pattern(song);
  if (pattern.cells == nullptr || song->playback.current_row >= pattern.row_count) return nullptr;
  return pattern.cells + song->playback.current_row * song->channel_count;
}

void set_bpm(Song* song, int32_t bpm) {
  song->playback.bpm = bpm;
  // f in single precision: BPM 49, 63, 98 and 126 get a tick one frame shorter than 2.5 / bpm
  // seconds (874 frames at 126, not 875). Kept: the picture's time line is set against the
  // song time these ticks make.
  const float f = static_cast<float>(bpm * 2) / 5.0f;
  song->playback.tick_length = static_cast<int32_t>((1000.0 / f) * sample_rate / 1000.0);
}
