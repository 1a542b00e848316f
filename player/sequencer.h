// Moves a playing Song through ticks, rows and order positions.
#pragma once

#include <cstdint>

struct Song;
struct PatternCell;

// One tick: a row tick (process_row) when tick_counter is 0, else an effect tick
// (process_tick). Reached only through the Song's tick_function.
void tick_driver(Song* song);

// Sets bpm and the tick length in output frames that follows from it.
void set_bpm(Song* song, int32_t bpm);

// Gives the playback fields their start values: the first tick is then a row tick
// on row 0 of order position 0.
void song_start_playback(Song* song);

// The cells of the row being played, one per channel; null when the row has none.
const PatternCell* song_row_cells(const Song* song);
