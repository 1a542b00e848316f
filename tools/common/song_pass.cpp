#include "tools/common/song_pass.h"

#include <algorithm>
#include <cstddef>

#include "player/channel.h"
#include "player/sequencer.h"

namespace {

constexpr int rows_per_order = 256;

void before_tick(Song* song, void* user) {
  SongPass& t = *static_cast<SongPass*>(user);
  t.row_tick = song->playback.tick_counter == 0;
  // The marker as the previous row tick left it: -1 unless the order position changes.
  t.marker_order = song->playback.next_order;
}

void after_tick(Song* song, void* user) {
  SongPass& t = *static_cast<SongPass*>(user);
  const int64_t tick_frame = t.next_tick_frame;
  const int32_t marker_order = t.marker_order;
  t.next_tick_frame += song->playback.tick_length;
  if (!t.row_tick || t.ended) return;

  const int32_t order = song->playback.current_order;
  const int32_t row = song->playback.current_row;
  if (order < 0 || order >= rows_per_order || row < 0 || row >= rows_per_order) return;
  if (t.started) {
    if (marker_order >= 0) {
      t.in_loop = false;
    } else if (row != t.last_row + 1) {
      // A row jump that keeps the order position: only a pattern loop does that.
      t.in_loop = true;
    }
  }
  uint8_t& seen = t.visited[static_cast<size_t>(order) * rows_per_order + row];
  if (seen != 0 && !t.in_loop && t.passes_left == 0) {
    t.ended = true;
    t.end_frame = tick_frame;
    return;
  }
  if (seen != 0 && !t.in_loop) {
    // The next pass begins at this row.
    --t.passes_left;
    std::fill(t.visited.begin(), t.visited.end(), uint8_t{0});
  }
  if (seen == 0) {
    seen = 1;
    t.in_loop = false;
  }
  if (t.order_seen[order] == 0) {
    t.order_seen[order] = 1;
    ++t.orders_seen;
  }
  t.started = true;
  t.last_row = row;
}

}  // namespace

void song_pass_track(SongPass& pass, Song* song, int32_t start_order, const OrderStart* table) {
  pass = SongPass{};
  pass.observer = TickObserver{before_tick, after_tick, &pass, nullptr, nullptr};
  pass.visited.assign(static_cast<size_t>(rows_per_order) * rows_per_order, 0);
  if (table != nullptr && start_order > 0 && table[start_order].reached) {
    for (int32_t order = 0; order < rows_per_order; ++order) {
      if (!table[order].reached || table[order].arrival >= table[start_order].arrival) continue;
      std::fill_n(pass.visited.begin() + static_cast<ptrdiff_t>(order) * rows_per_order,
                  rows_per_order, uint8_t{1});
    }
  }
  pass.order_seen.assign(rows_per_order, 0);
  tick_observer_attach(song, pass.observer);
}

void song_pass_untrack(SongPass& pass, Song* song) { tick_observer_detach(song, pass.observer); }

int64_t song_pass_length(Song* song, int64_t max_frames, int32_t start_order,
                         const OrderStart* table, int32_t repeats) {
  SongPass pass;
  song_pass_track(pass, song, start_order, table);
  pass.passes_left = repeats;
  channels_reset(song->channel_count);
  song_start_at_order(song, start_order, table);
  while (!pass.ended && pass.next_tick_frame < max_frames) song->tick_function(song);
  song_pass_untrack(pass, song);
  return pass.ended ? pass.end_frame : -1;
}
