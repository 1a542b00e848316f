#include "player/sequencer.h"

#include "player/row.h"
#include "player/song.h"
#include "player/song_position.h"
#include "player/tick.h"

void tick_driver(Song* song) {
  if (song->tick_counter == 0) {
    if (song->next_order >= 0) song->current_order = song->next_order;
    if (song->next_row >= 0) song->current_row = song->next_row;
    // A break or loop row past the end of the pattern it lands in starts it from the top.
    if (song->current_row >= song_current_pattern(song).row_count) song->current_row = 0;

    process_row(song);

    if (song->next_row == -1) {
      song->next_row = song->current_row + 1;
      if (song->next_row >= song_current_pattern(song).row_count) {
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

void song_start_playback(Song* song) {
  song->global_volume = song->initial_global_volume;
  song->global_volume_slide_param = 0;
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
