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

struct OnsetWatch {
  TickFunction inner;  // the song pass's tracking tick
  SongPass* pass;
  const std::vector<int32_t>* channels;
  bool stop_at_first_pass_end;
  KitPassResult* result;
};

OnsetWatch* watch = nullptr;

void watching_tick(Song* song) {
  OnsetWatch& w = *watch;
  const int64_t frame = w.pass->next_tick_frame;
  const uint32_t song_time = static_cast<uint32_t>(song->song_time_ms);
  const bool row_tick = song->tick_counter == 0;
  const bool ended_before = w.pass->ended;
  w.inner(song);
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
  const int64_t tick = song->tick_length;
  const int64_t speed = song->speed;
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
  OnsetWatch w{song->tick_function, &pass, &chosen, stop.at_first_pass_end, &result};
  watch = &w;
  song->tick_function = watching_tick;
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
  song->tick_function = pass.inner;
  watch = nullptr;
  return started;
}
