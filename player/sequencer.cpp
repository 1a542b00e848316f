#include "player/sequencer.h"

#include "player/row.h"
#include "player/sample_rate.h"
#include "player/song.h"
#include "player/tick.h"

// The loader keeps song_length in 1..256 and every order entry in use below
// pattern_count; jumps and the restart position stay below song_length.
static const Pattern& current_pattern(const Song* song) {
  return song->patterns[song->order_table[song->current_order]];
}

const PatternCell* song_row_cells(const Song* song) {
  const Pattern& pattern = current_pattern(song);
  if (pattern.cells == nullptr || song->current_row >= pattern.row_count) return nullptr;
  return pattern.cells + song->current_row * song->channel_count;
}

void tick_driver(Song* song) {
  if (song->tick_counter == 0) {
    if (song->next_order >= 0) song->current_order = song->next_order;
    if (song->next_row >= 0) song->current_row = song->next_row;
    // A break or loop row past the end of the pattern it lands in starts it from the top.
    if (song->current_row >= current_pattern(song).row_count) song->current_row = 0;

    process_row(song);

    if (song->next_row == -1) {
      song->next_row = song->current_row + 1;
      if (song->next_row >= current_pattern(song).row_count) {
        song->next_order = song->current_order + 1;
        if (song->next_order >= song->song_length) song->next_order = song->restart_position;
        song->next_row = 0;
      }
    }
  } else {
    process_tick(song);
  }

  ++song->tick_counter;
  if (song->tick_counter >= song->speed + song->pattern_delay) {
    song->tick_counter = 0;
    song->pattern_delay = 0;
  }
}

void set_bpm(Song* song, int32_t bpm) {
  song->bpm = bpm;
  // f in single precision: BPM 49, 63, 98 and 126 get a tick one frame shorter than 2.5 / bpm
  // seconds (874 frames at 126, not 875). Kept: the picture's time line is set against the
  // song time these ticks make.
  const float f = static_cast<float>(bpm * 2) / 5.0f;
  song->tick_length = static_cast<int32_t>((1000.0 / f) * sample_rate / 1000.0);
}

void song_start_playback(Song* song) {
  song->global_volume = song->initial_global_volume;
  song->speed = song->default_speed;
  song->next_order = -1;
  song->next_row = -1;
  song->current_row = 0;
  song->current_order = 0;
  song->tick_frames_left = 0;
  song->tick_counter = 0;
  song->pattern_delay = 0;
  song->song_time_ms = 0;
  set_bpm(song, song->default_bpm);
}
