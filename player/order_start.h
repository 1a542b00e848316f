// Where each order position first begins when the song plays from its start, and playback
// started there: what a seek to an order position and a render from one both use.
#pragma once

#include <cstdint>

struct Song;

// The tempo and global volume in force when the song, played from its start, first reaches
// an order position, and the time there, in milliseconds and to the frame.
struct OrderStart {
  int32_t speed;
  int32_t bpm;
  int32_t global_volume;
  int32_t time_ms;
  int32_t arrival;    // 0 for the first order position reached, 1 for the next, and so on
  bool reached;       // false: the song never plays this order position from its start
  int64_t frame = 0;  // the frames played before it: where it begins, to the frame
};

inline constexpr int order_start_count = 256;

// Ticks the song without sound from its start until it goes back to an order position it
// has played (its wrap, or a jump back) or max_frames have passed, and fills table (256
// entries) with where each order position was first reached. The channels and voices are
// written on the way: playback must start afresh afterwards. Allocates nothing.
void song_order_starts(Song* song, OrderStart* table, int64_t max_frames);

// The start values of playback (song_start_playback), then order position `order`, row 0,
// with the tempo, global volume and song time the table gives for it; without a table or
// where the song never reaches it, the song's defaults. An order outside the song's length
// is taken as 0.
void song_start_at_order(Song* song, int32_t order, const OrderStart* table);
