// The page's silent pass through the show's song: the stream's chunk loop (audio/chunk_render)
// with its ticks and its song time, the mixing left out, which neither decides.
#include "platform/web/song_map.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/show.h"
#include "app/time_line.h"
#include "audio/settings.h"
#include "player/channel.h"
#include "player/memory_stream.h"
#include "player/sample_rate.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "player/xm_loader.h"

namespace {

struct Arrival {
  OrderStart start;  // time_ms: the song time there
  int32_t order;
  int64_t frame;
};

// A bound for a show whose end the song never reaches: two hours of sound.
constexpr int64_t max_pass_frames = int64_t{2} * 3600 * 44100;

std::vector<int32_t> chunk_song_ms;  // the song time at the end of each chunk, to the end
std::vector<Arrival> arrivals;       // in play order
ShowFacts facts{};

void pass(Song& song, const TimeLine& line) {
  channels_reset(song.channel_count);
  song_start_playback(&song);
  int32_t tick_frames_left = 0;
  int32_t last_order = -1;
  int64_t frame = 0;
  while (frame < max_pass_frames) {
    for (int32_t done = 0; done < chunk_frames;) {
      if (tick_frames_left == 0) {
        const bool row_tick = song.playback.tick_counter == 0;
        const OrderStart before{song.playback.speed,
                                song.playback.bpm,
                                song.playback.global_volume,
                                song.playback.song_time_ms,
                                0,
                                true};
        tick_driver(&song);
        tick_frames_left = song.playback.tick_length;
        if (row_tick && song.playback.current_order != last_order) {
          last_order = song.playback.current_order;
          arrivals.push_back({before, song.playback.current_order, frame + done});
        }
      }
      const int32_t n = std::min(tick_frames_left, chunk_frames - done);
      done += n;
      tick_frames_left -= n;
      song.playback.song_time_ms += song_time_of_run(n);
    }
    frame += chunk_frames;
    chunk_song_ms.push_back(song.playback.song_time_ms);
    // The run ends as the device begins the first chunk whose song time reaches the end.
    if (time_line_finished(line, static_cast<uint32_t>(song.playback.song_time_ms))) {
      facts.length_frames = frame - chunk_frames;
      return;
    }
  }
}

// Where the sound first shows a song time: the start of the first chunk whose end reaches
// it (the picture follows the song time of the chunk being heard).
int64_t frame_showing(uint32_t song_ms) {
  const auto at =
      std::lower_bound(chunk_song_ms.begin(), chunk_song_ms.end(), static_cast<int32_t>(song_ms));
  return static_cast<int64_t>(at - chunk_song_ms.begin()) * chunk_frames;
}

// A flash begins where the flash level falls: from the plain picture, or from a flash not
// yet faded when the next one comes.
void count_flashes(const TimeLine& line) {
  std::vector<int64_t> starts;
  float before = 4.0f;
  const uint32_t end_ms = static_cast<uint32_t>(chunk_song_ms.back());
  for (uint32_t ms = 0; ms < end_ms; ++ms) {
    const float level = frame_choice(line, ms).flash_level;
    if (level < 1.0f && level < before) starts.push_back(frame_showing(ms));
    before = level;
  }
  facts.flash_count = static_cast<int32_t>(starts.size());
  for (size_t i = 0, j = 0; i < starts.size(); ++i) {
    while (starts[i] - starts[j] >= sample_rate) ++j;
    facts.most_flashes_in_1_s =
        std::max(facts.most_flashes_in_1_s, static_cast<int32_t>(i - j + 1));
  }
}

}  // namespace

void song_map_build(const Show& show) {
  chunk_song_ms.clear();
  arrivals.clear();
  facts = ShowFacts{};
  audio_compute_settings();
  memory_stream_install();
  const MemoryStream module{show.module_length, 0, show.module_bytes};
  Song* song = song_create(&module);
  if (song == nullptr) return;
  pass(*song, *show.time_line);
  song_free(song);
  if (facts.length_frames == 0) {
    chunk_song_ms.clear();
    arrivals.clear();
    return;
  }
  count_flashes(*show.time_line);
}

ShowFacts song_map_facts() { return facts; }

SeekStart song_map_seek_start(int64_t target_frames, OrderStart* table) {
  for (int i = 0; i < order_start_count; ++i) table[i] = OrderStart{};
  // Order position 0 is started with the song's own start values, whatever the table says:
  // a later arrival there is no place to restart from.
  for (auto a = arrivals.rbegin(); a != arrivals.rend(); ++a) {
    if (a->frame > target_frames || (a->order == 0 && a->frame > 0)) continue;
    table[a->order] = a->start;
    return {a->order, a->frame};
  }
  return {0, 0};
}
