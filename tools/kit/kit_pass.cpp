#include "tools/kit/kit_pass.h"

#include <cstdint>
#include <numeric>
#include <vector>

#include "audio/settings.h"
#include "audio/stream.h"
#include "player/channel.h"
#include "player/sample_rate.h"
#include "player/sequencer.h"
#include "tools/common/song_pass.h"

namespace {

// Watches the ticks around the song pass's own watch.
struct OnsetWatch {
  const SongPass* pass;
  const std::vector<int32_t>* channels;
  bool stop_at_first_pass_end;
  KitPassResult* result;
  // What stands before the tick plays, for after it.
  int64_t frame;
  uint32_t song_time;
  bool row_tick;
  bool ended_before;
};

void before_tick(Song* song, void* user) {
  OnsetWatch& w = *static_cast<OnsetWatch*>(user);
  w.frame = w.pass->next_tick_frame;
  w.song_time = static_cast<uint32_t>(song->playback.song_time_ms);
  w.row_tick = song->playback.tick_counter == 0;
  w.ended_before = w.pass->ended;
}

void after_tick(Song* song, void* user) {
  const OnsetWatch& w = *static_cast<const OnsetWatch*>(user);
  const int64_t frame = w.frame;
  const uint32_t song_time = w.song_time;
  const bool row_tick = w.row_tick;
  const bool ended_before = w.ended_before;
  if (ended_before && w.stop_at_first_pass_end) return;
  if (w.pass->ended && !ended_before) {
    w.result->ended = true;
    w.result->end_song_time_ms = song_time;
    w.result->end_frame = w.pass->end_frame;
    if (w.stop_at_first_pass_end) return;
  }
  if (row_tick) w.result->row_frames.push_back(frame);
  // The row's or the tick's effects have set the trigger of every note that starts now.
  uint32_t starting = 0;
  for (int32_t c : *w.channels) {
    if (c < song->channel_count && (channels[c].update_flags & trigger) != 0) {
      starting |= uint32_t{1} << c;
    }
  }
  if (starting != 0) w.result->onsets.push_back({song_time, frame, starting});
}

bool stop_reached(const KitPassStop& stop, const KitPassResult& result) {
  const std::vector<uint32_t>& times = result.chunk_song_times_ms;
  if (stop.at_first_pass_end && result.ended) return true;
  if (stop.frame >= 0 && static_cast<int64_t>(times.size()) > stop.frame / chunk_frames) {
    return true;
  }
  return stop.song_time_ms >= 0.0 && !times.empty() &&
         static_cast<double>(times.back()) >= stop.song_time_ms;
}

}  // namespace

double kit_row_song_time_ms(Song* song) {
  audio_compute_settings();
  song_start_playback(song);
  const int64_t tick = song->playback.tick_length;
  const int64_t speed = song->playback.speed;
  // Over a whole period of tick and chunk boundaries the runs repeat: count it once.
  const int64_t period = std::lcm(tick, static_cast<int64_t>(chunk_frames));
  int64_t ms = 0;
  int64_t at = 0;
  while (at < period) {
    const int64_t next_tick = (at / tick + 1) * tick;
    const int64_t next_chunk = (at / chunk_frames + 1) * chunk_frames;
    const int64_t next = next_tick < next_chunk ? next_tick : next_chunk;
    ms += song_time_of_run(static_cast<int32_t>(next - at));
    at = next;
  }
  return static_cast<double>(ms) * static_cast<double>(tick * speed) / static_cast<double>(period);
}

bool kit_pass_run(Song* song, const std::vector<int32_t>& chosen, int64_t max_seconds,
                  const KitPassStop& stop, KitPassResult& result) {
  result = KitPassResult{};
  SongPass pass;
  song_pass_track(pass, song);
  OnsetWatch w{&pass, &chosen, stop.at_first_pass_end, &result, 0, 0, false, false};
  TickObserver observer{before_tick, after_tick, &w, nullptr, nullptr};
  tick_observer_attach(song, observer);
  // Chunk by chunk from the first, with no advance fill: the song times are the same.
  const bool started = audio_prepare_offline(song);
  if (started) {
    std::vector<uint32_t>& times = result.chunk_song_times_ms;
    const int64_t max_chunks = max_seconds * sample_rate / chunk_frames;
    for (int64_t chunk = 0; chunk < max_chunks && !stop_reached(stop, result); ++chunk) {
      render_chunk();
      const int32_t k = static_cast<int32_t>(chunk % chunk_count);
      times.push_back(static_cast<uint32_t>(position_entry_load(position_table[k])));
    }
  }
  audio_stop();
  tick_observer_detach(song, observer);
  song_pass_untrack(pass, song);
  return started;
}
