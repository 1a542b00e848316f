// Where a playing Song stands in its patterns and how fast it moves: the helpers that the
// row processing, the tick effects and the sequencer's tick all read through.
#pragma once

#include <cstdint>

struct Song;
struct Pattern;
struct PatternCell;

// The pattern of the order position being played.
const Pattern& song_current_pattern(const Song* song);

// The cells of the row being played, one per channel; null when the row has none.
const PatternCell* song_row_cells(const Song* song);

// Sets bpm and the tick length in output frames that follows from it.
void set_bpm(Song* song, int32_t bpm);
