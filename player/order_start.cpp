#include "player/order_start.h"

#include "player/channel.h"
#include "player/sample_rate.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "player/song_position.h"

void song_order_starts(Song* song, OrderStart* table, int64_t max_frames) {
  for (int i = 0; i < order_start_count; ++i) table[i] = OrderStart{};
  channels_reset(song->channel_count);
  song_start_playback(song);
  int64_t frames = 0;
  int32_t last_order = -1;
  int32_t arrivals = 0;
  while (frames < max_frames) {
    const bool row_tick = song->playback.tick_counter == 0;
    const OrderStart before{song->playback.speed,
                            song->playback.bpm,
                            song->playback.global_volume,
                            static_cast<int32_t>(frames * 1000 / sample_rate),
                            0,
                            true,
                            frames};
    // The tick driver itself: a tool may have wrapped tick_function.
    tick_driver(song);
    frames += song->playback.tick_length;
    if (!row_tick || song->playback.current_order == last_order) continue;
    last_order = song->playback.current_order;
    OrderStart& entry = table[song->playback.current_order & 0xFF];
    if (entry.reached) break;  // the wrap or a jump back: every later start is known
    entry = before;
    entry.arrival = arrivals++;
  }
}

void song_start_at_order(Song* song, int32_t order, const OrderStart* table) {
  song_start_playback(song);
  if (order <= 0 || order >= song->song_length) return;
  song->playback.current_order = order;
  if (table == nullptr || !table[order].reached) return;
  const OrderStart& entry = table[order];
  song->playback.speed = entry.speed;
  song->playback.global_volume = entry.global_volume;
  song->playback.song_time_ms = entry.time_ms;
  set_bpm(song, entry.bpm);
}
