// The demo music's score: its patterns in the notation of music_notation.h, and the order.
#pragma once

#include <cstdint>
#include <vector>

namespace music {

// A change of the song's global volume (0..64) on a row: the sections' levels.
struct LevelChange {
  int row;
  uint8_t global_volume;
};

// One pattern: the two drum channels as grids, the four others as note lines.
struct ScorePattern {
  int number;
  const char* name;
  const char* drums;    // channel 0: kick, snare and toms
  const char* cymbals;  // channel 1: hi-hats, crash and clap
  const char* bass;     // channel 2
  const char* melody;   // channel 3: lead or pluck
  const char* chords;   // channel 4: the arpeggio chords
  const char* colour;   // channel 5: pad or bell; the lead's echo where echo_from_row >= 0
  int echo_from_row;
  std::vector<LevelChange> levels;
};

// The written patterns; a pattern number that none of them has stays empty.
std::vector<ScorePattern> score_patterns();

// The order positions, by pattern number.
std::vector<uint8_t> score_order();

}  // namespace music
