// What the page knows of the show before it plays: a silent pass through the song, tick by
// tick as the stream renders it but without mixing, gives the song time at the end of every
// chunk up to the show's end and every arrival at an order position. From them come the
// show's length as the viewer's clock counts it, its flashes in that clock, and where a seek
// restarts the song.
#pragma once

#include <cstdint>

#include "player/order_start.h"

struct Show;

// The show's facts for its start screen, in the viewer's clock (frames of sound).
struct ShowFacts {
  int64_t length_frames;        // from the first sound to the end of the run; 0: unknown
  int32_t flash_count;          // flashes of the whole run
  int32_t most_flashes_in_1_s;  // the most that start within any one second
};

// Makes the pass over the show's module; once, before anything plays (the pass ticks the
// player's channels). A module that does not load leaves everything unknown.
void song_map_build(const Show& show);

ShowFacts song_map_facts();

// Where a seek to `target_frames` of sound restarts the song: the last arrival at an order
// position at or before the target (the song's start where there is none), with the tempo,
// global volume and song time it has there, in `table` for song_start_at_order. The song is
// played from there up to the target without being heard.
struct SeekStart {
  int32_t order;
  int64_t frame;  // of sound, where that arrival begins
};
SeekStart song_map_seek_start(int64_t target_frames, OrderStart* table);
