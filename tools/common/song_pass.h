// Where one pass through a song ends, for the tools that play a song once.
//
// The song is once through when a row tick comes back to an (order position, row) already
// played, other than through a pattern loop: the wrap to the restart position at the song's
// end, or a jump back with a position jump (Bxx) or a pattern break (Dxx). After a pattern
// loop (E6x) jumps back, rows already played are part of the loop until a row not played
// before is reached or the order position changes.
#pragma once

#include <cstdint>
#include <vector>

#include "player/order_start.h"
#include "player/song.h"
#include "player/tick_observer.h"

struct SongPass {
  TickObserver observer;         // attached to the Song while the pass is tracked
  int64_t next_tick_frame;       // where the coming tick starts, counted from the song's start
  std::vector<uint8_t> visited;  // order position x 256 + row
  std::vector<uint8_t> order_seen;
  int32_t orders_seen;  // order positions played so far
  bool started;
  int32_t last_row;
  bool in_loop;  // replaying rows that a pattern loop jumped back to
  bool ended;
  int64_t end_frame;    // once ended: the first frame of the revisiting row
  int32_t passes_left;  // passes to play after this one: each from a revisiting row on
  // What a row tick leaves before the tick plays, for after it.
  int32_t marker_order;
  bool row_tick;
};

// Watches the Song's ticks (pass.observer, until song_pass_untrack), so that the pass sees
// every tick at the frame where the render loop starts it; playback must start afterwards,
// from the song's beginning. Everything is allocated here: ticking allocates nothing.
// From a later order position (start_order, with the table song_order_starts made), the
// pass is the song from there to its end: what plays before it from the start counts as
// played.
void song_pass_track(SongPass& pass, Song* song, int32_t start_order = 0,
                     const OrderStart* table = nullptr);

// The Song's ticks unwatched again: its tick function as it was before song_pass_track.
void song_pass_untrack(SongPass& pass, Song* song);

// Plays the song's ticks alone, without sound, as the render loop would from the song's
// start, and returns where one pass ends: the first frame of the revisiting row, or -1 when
// the song does not come back within max_frames. Which rows play and how long their ticks
// last do not depend on the mixer, so the length is known before anything is rendered. The
// song's tick function is left as it was; playback must start afresh afterwards.
// The pass begins at order position start_order, as song_start_at_order starts it with the
// table (which may be null), and ends as song_pass_track says. With repeats, that many more
// passes follow (the song N more times): each begins at the row that ended the one before, with
// nothing played yet, and ends as the first did.
int64_t song_pass_length(Song* song, int64_t max_frames, int32_t start_order = 0,
                         const OrderStart* table = nullptr, int32_t repeats = 0);
