#include "player/sequencer.h"

#include "player/row.h"
#include "player/song.h"
#include "player/song_position.h"
#include "player/tick.h"

void tick_driver(Song* song) {
  if (song->playback.tick_counter == 0) {
    if (song->playback.next_order >= 0) song->playback.current_order = song->playback.next_order;
    if (song->playback.next_row >= 0) song->playback.current_row = song->playback.next_row;
    // A break or loop row past the end of the pattern it lands in starts it from the top.
    if (song->playback.current_row >= song_current_pattern(song).row_count)
      song->playback.current_row = 0;

    process_row(song);

    if (song->playback.next_row == -1) {
      song->playback.next_row = song->playback.current_row + 1;
      if (song->playback.next_row >= song_current_pattern(song).row_count) {
        song->playback.next_order = song->playback.current_order + 1;
        if (song->playback.next_order >= song->song_length)
          song->playback.next_order = song->restart_position;
        song->playback.next_row = 0;
      }
    }
  } else {
    process_tick(song);
  }

  ++song->playback.tick_counter;
  if (song->playback.tick_counter >= song->playback.speed + song->playback.pattern_delay) {
    song->playback.tick_counter = 0;
    song->playback.pattern_delay = 0;
  }
}

void song_start_playback(Song* song) {
  song->playback.global_volume = song->initial_global_volume;
  song->playback.global_volume_slide_param = 0;
  song->playback.speed = song->default_speed;
  song->playback.next_order = -1;
  song->playback.next_row = -1;
  song->playback.current_row = 0;
  song->playback.current_order = 0;
  song->playback.tick_frames_left = 0;
  song->playback.tick_counter = 0;
  song->playback.pattern_delay = 0;
  song->playback.song_time_ms = 0;
  set_bpm(song, song->default_bpm);
}
