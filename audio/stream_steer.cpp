// Steering a running stream: per-chunk copies of the playback state, the requests from the
// listener's thread, and the rewrite of what is rendered but not yet handed to the device.
#include "audio/stream_steer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "audio/device.h"
#include "audio/hand_over.h"
#include "audio/mixer.h"
#include "audio/settings.h"
#include "audio/stream.h"
#include "audio/stream_device.h"
#include "player/channel.h"
#include "player/order_start.h"
#include "player/song.h"
#include "player/voice.h"

int32_t stream_start_order = 0;
const OrderStart* stream_start_table = nullptr;
int32_t stream_start_time_ms = 0;
bool stream_start_paused = false;

namespace {

// Everything a chunk's end leaves for the next one to go on from.
struct StreamSnapshot {
  Song song;
  Channel channels[max_channels];
  Voice voices[mixed_voice_count];
};

struct AtomicChunkView {
  std::atomic<int32_t> order;
  std::atomic<int32_t> row;
  std::atomic<int32_t> seeks;
  std::atomic<bool> looping;
  std::atomic<uint8_t> levels[max_channels];
};

constexpr int row_block = 16;
constexpr uint32_t request_slots = 32;

StreamSnapshot* snapshots = nullptr;  // one per chunk while steering is on
AtomicChunkView views[chunk_count];
std::atomic<bool> paused{false};
int32_t seeks = 0;  // the render thread's own

// One writer (steer_post), one reader (the render thread): head and tail only grow.
std::atomic<uint32_t> requests[request_slots];
std::atomic<uint32_t> request_head{0};
std::atomic<uint32_t> request_tail{0};

// Where the render thread applied each batch of requests: written by it, read by anyone.
std::atomic<int32_t> applied_at[steering_applied_capacity];
std::atomic<uint32_t> applied_count{0};

int32_t chunk_after(int32_t k) { return k + 1 == chunk_count ? 0 : k + 1; }

// A chunk of silence in place of the song while paused: the song time stands still.
void render_silence(int32_t k) {
  Song* song = playing_song;
  if (song == nullptr || mix_buffer == nullptr || pcm_buffer == nullptr ||
      position_table == nullptr) {
    return;
  }
  const size_t first = static_cast<size_t>(k) * static_cast<size_t>(chunk_frames) * 2;
  const size_t values = static_cast<size_t>(chunk_frames) * 2;
  std::fill(mix_buffer + first, mix_buffer + first + values, 0.0f);
  std::fill(pcm_buffer + first, pcm_buffer + first + values, int16_t{0});
  position_entry_store(position_table[k], song->song_time_ms);
  write_chunk.store(chunk_after(k));
}

uint8_t channel_level(int32_t c, uint32_t muted) {
  if ((muted >> c & 1) != 0) return 0;
  uint32_t level = 0;
  for (const Voice* v : {&voices[c], &voices[c + twin_distance]}) {
    if (v->sample == nullptr) continue;
    // Both sides together, doubled: a voice at full volume comes to about 254 at any panning.
    level = std::max(level, (v->current_left + v->current_right) >> 7);
  }
  return static_cast<uint8_t>(std::min<uint32_t>(level, 255));
}

void keep(int32_t k) {
  const Song* song = playing_song;
  if (song == nullptr) return;
  StreamSnapshot& s = snapshots[k];
  s.song = *song;
  memcpy(s.channels, channels, sizeof s.channels);
  memcpy(s.voices, voices, sizeof s.voices);
  AtomicChunkView& view = views[k];
  const uint32_t muted = mixer_muted_channels.load(std::memory_order_relaxed);
  for (int32_t c = 0; c < max_channels; ++c) {
    view.levels[c].store(c < song->channel_count ? channel_level(c, muted) : 0,
                         std::memory_order_relaxed);
  }
  view.order.store(song->current_order, std::memory_order_relaxed);
  view.row.store(song->current_row, std::memory_order_relaxed);
  view.seeks.store(seeks, std::memory_order_relaxed);
  bool looping = false;
  for (int32_t c = 0; c < song->channel_count; ++c) looping = looping || channels[c].loop_count > 0;
  view.looping.store(looping, std::memory_order_relaxed);
}

// The playback fields alone: the module's own fields stay untouched, as other threads read
// them.
void playback_restore(Song& to, const Song& from) {
  to.tick_frames_left = from.tick_frames_left;
  to.tick_length = from.tick_length;
  to.global_volume = from.global_volume;
  to.global_volume_slide_param = from.global_volume_slide_param;
  to.tick_counter = from.tick_counter;
  to.speed = from.speed;
  to.bpm = from.bpm;
  to.current_row = from.current_row;
  to.current_order = from.current_order;
  to.pattern_delay = from.pattern_delay;
  to.next_row = from.next_row;
  to.next_order = from.next_order;
  to.song_time_ms = from.song_time_ms;
}

void restore(const StreamSnapshot& s) {
  playback_restore(*playing_song, s.song);
  memcpy(channels, s.channels, sizeof s.channels);
  memcpy(voices, s.voices, sizeof s.voices);
}

void seek_order(Song& song, int32_t order) {
  ++seeks;
  voices_reset();
  channels_reset(song.channel_count);
  song_start_at_order(&song, order, stream_start_table);
}

// To a row of the order position playing, as a pattern break would: the notes sound on.
void seek_row(Song& song, int32_t row) {
  ++seeks;
  song.next_order = song.current_order;
  song.next_row = row;
  song.tick_counter = 0;
  song.pattern_delay = 0;
  song.tick_frames_left = 0;
}

void apply(SteerAction action, int32_t channel) {
  Song& song = *playing_song;
  const int32_t row = song.current_row;
  const int32_t rows = song.patterns[song.order_table[song.current_order]].row_count;
  switch (action) {
    case SteerAction::pause_toggle: paused.store(!paused.load()); break;
    case SteerAction::order_previous: seek_order(song, std::max(song.current_order - 1, 0)); break;
    case SteerAction::order_next:
      // The last order position has no next: the song plays on.
      if (song.current_order + 1 < song.song_length) seek_order(song, song.current_order + 1);
      break;
    case SteerAction::rows_back:
      seek_row(song, row > 0 ? (row - 1) / row_block * row_block : 0);
      break;
    case SteerAction::rows_forward: {
      const int32_t next = (row / row_block + 1) * row_block;
      if (next < rows) {
        seek_row(song, next);
      } else if (song.current_order + 1 < song.song_length) {
        seek_order(song, song.current_order + 1);
      }
      break;
    }
    case SteerAction::mute_toggle:
      if (channel >= 0 && channel < song.channel_count) {
        mixer_muted_channels.fetch_xor(uint32_t{1} << channel, std::memory_order_relaxed);
      }
      break;
  }
}

}  // namespace

void stream_set_start(int32_t order, const OrderStart* table) {
  stream_start_order = order;
  stream_start_table = table;
}

void stream_set_start_time(int32_t song_time_ms) { stream_start_time_ms = song_time_ms; }

void stream_set_start_paused(bool paused) { stream_start_paused = paused; }

void stream_skip_to_start_time() {
  Song* song = playing_song;
  if (song == nullptr || stream_start_time_ms <= 0) return;
  // Each chunk adds at least 17 ms (a tick lasts 432 frames or more, so a chunk has at most
  // three runs, each short of its last millisecond): the bound only guards the loop.
  const int32_t most = stream_start_time_ms / 10 + 1;
  for (int32_t n = 0; song->song_time_ms < stream_start_time_ms && n < most; ++n) {
    render_chunk();
  }
  write_chunk.store(0);
}

bool steering_enable() {
  if (snapshots == nullptr) {
    snapshots = static_cast<StreamSnapshot*>(calloc(chunk_count, sizeof(StreamSnapshot)));
  }
  return snapshots != nullptr;
}

void steering_disable() {
  free(snapshots);
  snapshots = nullptr;
}

void steering_reset() {
  paused.store(stream_start_paused && snapshots != nullptr);
  seeks = 0;
  for (AtomicChunkView& view : views) {
    view.order.store(-1, std::memory_order_relaxed);
    view.row.store(0, std::memory_order_relaxed);
    view.seeks.store(0, std::memory_order_relaxed);
    view.looping.store(false, std::memory_order_relaxed);
    for (std::atomic<uint8_t>& level : view.levels) level.store(0, std::memory_order_relaxed);
  }
  request_tail.store(request_head.load());
  applied_count.store(0);
}

bool steer_post(SteerAction action, int32_t channel) {
  const uint32_t head = request_head.load(std::memory_order_relaxed);
  if (head - request_tail.load(std::memory_order_acquire) >= request_slots) return false;
  requests[head % request_slots].store(
      static_cast<uint32_t>(action) << 8 | static_cast<uint32_t>(channel & 0xFF),
      std::memory_order_relaxed);
  request_head.store(head + 1, std::memory_order_release);
  return true;
}

bool steering_pending() {
  return snapshots != nullptr && request_tail.load(std::memory_order_relaxed) !=
                                     request_head.load(std::memory_order_acquire);
}

ChunkView steering_chunk_view(int32_t k) {
  ChunkView view{-1, 0, 0, false, {}};
  if (k < 0 || k >= chunk_count) return view;
  const AtomicChunkView& from = views[k];
  view.order = from.order.load(std::memory_order_relaxed);
  view.row = from.row.load(std::memory_order_relaxed);
  view.seeks = from.seeks.load(std::memory_order_relaxed);
  view.looping = from.looping.load(std::memory_order_relaxed);
  for (int c = 0; c < max_channels; ++c) {
    view.levels[c] = from.levels[c].load(std::memory_order_relaxed);
  }
  return view;
}

uint32_t steering_applied_count() { return applied_count.load(std::memory_order_acquire); }

int32_t steering_applied_at(uint32_t i) {
  if (i >= std::min(steering_applied_count(), steering_applied_capacity)) return -1;
  return applied_at[i].load(std::memory_order_relaxed);
}

bool steering_paused() { return paused.load(); }
uint32_t steering_muted() { return mixer_muted_channels.load(std::memory_order_relaxed); }

void render_chunk_steered() {
  if (snapshots == nullptr) {
    render_chunk();
  } else {
    const int32_t k = write_chunk.load(std::memory_order_relaxed);
    if (paused.load(std::memory_order_relaxed)) {
      render_silence(k);
    } else {
      render_chunk();
    }
    keep(k);
  }
  // Each chunk is published as soon as it is written: the device may reach the first chunk of
  // a rewrite before the rest is done.
  wave_buffer_written.fetch_add(1, std::memory_order_release);
}

void steering_apply(int32_t playing) {
  if (snapshots == nullptr || playing_song == nullptr) return;
  uint32_t tail = request_tail.load(std::memory_order_relaxed);
  const uint32_t head = request_head.load(std::memory_order_acquire);
  if (tail == head) return;
  render_busy.store(true);
  // The chunk after the playing one stays: the device may hold part of it already.
  const int32_t kept = chunk_after(playing);
  restore(snapshots[kept]);
  for (; tail != head; ++tail) {
    const uint32_t request = requests[tail % request_slots].load(std::memory_order_relaxed);
    apply(static_cast<SteerAction>(request >> 8), static_cast<int32_t>(request & 0xFF));
  }
  request_tail.store(tail, std::memory_order_release);
  const uint32_t batch = applied_count.load(std::memory_order_relaxed);
  if (batch < steering_applied_capacity) {
    applied_at[batch].store(playing, std::memory_order_relaxed);
  }
  applied_count.store(batch + 1, std::memory_order_release);
  write_chunk.store(chunk_after(kept));
  while (write_chunk.load(std::memory_order_relaxed) != playing) render_chunk_steered();
  render_busy.store(false);
}
