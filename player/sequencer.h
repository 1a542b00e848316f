// Moves a playing Song through ticks, rows and order positions. Where the Song stands and
// its tempo are read and set through player/song_position.h, which the row processing and
// the tick effects use too.
#pragma once

#include <cstdint>

struct Song;

// One tick: a row tick (process_row) when tick_counter is 0, else an effect tick
// (process_tick). Reached only through the Song's tick_function.
void tick_driver(Song* song);

// Gives the playback fields their start values: the first tick is then a row tick
// on row 0 of order position 0.
void song_start_playback(Song* song);
