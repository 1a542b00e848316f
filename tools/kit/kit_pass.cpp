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
  KitPassResult* result;
};

OnsetWatch* watch = nullptr;

void watching_tick(Song* song) {
  OnsetWatch& w = *watch;
  const int64_t frame = w.pass->next_tick_frame;
  const uint32_t song_time = static_cast<uint32_t>(song->song_time_ms);
  const bool ended_before = w.pass->ended;
  w.inner(song);
  if (ended_before) return;
  if (w.pass->ended) {
    w.result->ended = true;
    w.result->end_song_time_ms = song_time;
    w.result->end_frame = w.pass->end_frame;
    return;
  }
  // The row's or the tick's effects have set the trigger of every note that starts now.
  for (int32_t c : *w.channels) {
    if (c < song->channel_count && (channels[c].update_flags & trigger) != 0) {
      w.result->onsets.push_back({song_time, frame});
      break;
    }
  }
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
                  KitPassResult& result) {
  result = KitPassResult{};
  SongPass pass;
  song_pass_track(pass, song);
  OnsetWatch w{song->tick_function, &pass, &chosen, &result};
  watch = &w;
  song->tick_function = watching_tick;
  const bool started = audio_start_offline(song);
  if (started) {
    const int64_t max_chunks = max_seconds * sample_rate / chunk_frames;
    for (int64_t chunk = chunk_count; chunk < max_chunks && !result.ended; ++chunk) render_chunk();
  }
  audio_stop();
  song->tick_function = pass.inner;
  watch = nullptr;
  return started;
}
