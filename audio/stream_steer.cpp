// Steering a running stream: per-chunk copies of the playback state, the requests from the
// listener's thread, and the rewrite of what is rendered but not yet handed to the device.
#include "audio/stream_steer.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "audio/chunk_claim.h"
#include "audio/hand_over.h"
#include "audio/mixer.h"
#include "audio/settings.h"
#include "audio/stream.h"
#include "audio/stream_device.h"
#include "player/channel.h"
#include "player/order_start.h"
#include "player/sample_rate.h"
#include "player/song.h"
#include "player/voice.h"

bool stream_start_paused = false;

namespace {

// Everything a chunk's end leaves for the next one to go on from.
struct StreamSnapshot {
  SongPlayback playback;
  Channel channels[max_channels];
  Voice voices[mixed_voice_count];
  int64_t play_frame;
};

struct AtomicChunkView {
  std::atomic<int32_t> order;
  std::atomic<int32_t> row;
  std::atomic<int32_t> seeks;
  std::atomic<bool> looping;
  std::atomic<int32_t> clock_ms;
  std::atomic<int64_t> frame;
  std::atomic<uint8_t> levels[max_channels];
};

constexpr int row_block = 16;
constexpr uint32_t request_slots = 32;

StreamSnapshot* snapshots = nullptr;  // one per chunk while steering is on
AtomicChunkView views[chunk_count];
std::atomic<bool> paused{false};
int32_t seeks = 0;  // the render thread's own
// The song's clock where the play began: the frames before its start order position. The
// clock of the sound rendered last is this and play_frame (audio/stream.h).
int64_t clock_origin = 0;

constexpr int64_t previous_block_within_frames = 2 * sample_rate;

// One writer (steer_post), one reader (the render thread): head and tail only grow.
std::atomic<uint32_t> requests[request_slots];
std::atomic<uint32_t> request_head{0};
std::atomic<uint32_t> request_tail{0};

// Where the render thread applied each batch of requests: written by it, read by anyone.
std::atomic<int32_t> applied_at[steering_applied_capacity];
std::atomic<uint32_t> applied_count{0};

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
  position_entry_store(position_table[k], song->playback.song_time_ms);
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

// Keeps chunk k's copy and view; its sound began at frame `first` of the play.
void keep(int32_t k, int64_t first) {
  const Song* song = playing_song;
  if (song == nullptr) return;
  StreamSnapshot& s = snapshots[k];
  s.playback = song->playback;
  memcpy(s.channels, channels, sizeof s.channels);
  memcpy(s.voices, voices, sizeof s.voices);
  AtomicChunkView& view = views[k];
  const uint32_t muted = mixer_muted_channels.load(std::memory_order_relaxed);
  for (int32_t c = 0; c < max_channels; ++c) {
    view.levels[c].store(c < song->channel_count ? channel_level(c, muted) : 0,
                         std::memory_order_relaxed);
  }
  view.order.store(song->playback.current_order, std::memory_order_relaxed);
  view.row.store(song->playback.current_row, std::memory_order_relaxed);
  view.seeks.store(seeks, std::memory_order_relaxed);
  s.play_frame = play_frame;
  view.clock_ms.store(static_cast<int32_t>(std::min<int64_t>(
                          (clock_origin + play_frame) * 1000 / sample_rate, INT32_MAX)),
                      std::memory_order_relaxed);
  view.frame.store(first, std::memory_order_relaxed);
  bool looping = false;
  for (int32_t c = 0; c < song->channel_count; ++c) looping = looping || channels[c].loop_count > 0;
  view.looping.store(looping, std::memory_order_relaxed);
}

// Renders chunk k, taken for writing (silence while paused), and keeps its copy; without
// steering, render_chunk alone.
void render_claimed(int32_t k) {
  if (snapshots == nullptr) {
    render_chunk();
    return;
  }
  const int64_t first = play_frame;
  if (paused.load(std::memory_order_relaxed)) {
    render_silence(k);
  } else {
    render_chunk();
  }
  keep(k, first);
}

void restore(const StreamSnapshot& s) {
  // The playback fields alone: the module's own fields stay untouched, as other threads read
  // them.
  playing_song->playback = s.playback;
  memcpy(channels, s.channels, sizeof s.channels);
  memcpy(voices, s.voices, sizeof s.voices);
  play_frame = s.play_frame;
}

// Where order position `order` begins on the song's clock, when the table knows it; -1
// otherwise.
int64_t order_clock(int32_t order) {
  const OrderStart* table = stream_start_table;
  if (table == nullptr || order < 0 || order >= order_start_count || !table[order].reached) {
    return -1;
  }
  return table[order].frame;
}

// The play to where order position `order` begins, when the table knows it: the frame of a
// render from there, as the sound's shape counts it.
void clock_to_order(int32_t order) {
  const int64_t clock = order_clock(order);
  if (clock >= 0) play_frame = clock - clock_origin;
}

// Frames a row lasts at the speed and tempo in force.
int64_t row_frames(const Song& song) {
  return int64_t{std::max(song.playback.speed, 1)} * song.playback.tick_length;
}

// Frames played of the row sounding, at the speed and tempo in force.
int64_t frames_into_row(const Song& song) {
  const int64_t ticks = song.playback.tick_counter == 0 ? std::max(song.playback.speed, 1)
                                                        : song.playback.tick_counter;
  return std::max<int64_t>(ticks * song.playback.tick_length - song.playback.tick_frames_left, 0);
}

// To row `row` of order position `order`, from silence, as a render from there begins.
void seek_order(Song& song, int32_t order, int32_t row = 0) {
  ++seeks;
  voices_reset();
  channels_reset(song.channel_count);
  song_start_at_order(&song, order, stream_start_table);
  clock_to_order(order);
  song.playback.current_row = row;
  play_frame += row * row_frames(song);
}

// To a row of the order position playing, as a pattern break would: the notes sound on. The
// clock moves by the rows at the speed and tempo in force.
void seek_row(Song& song, int32_t row) {
  ++seeks;
  play_frame += (row - song.playback.current_row) * row_frames(song) - frames_into_row(song);
  play_frame = std::max(play_frame, -clock_origin);
  song.playback.next_order = song.playback.current_order;
  song.playback.next_row = row;
  song.playback.tick_counter = 0;
  song.playback.pattern_delay = 0;
  song.playback.tick_frames_left = 0;
}

void apply(SteerAction action, int32_t channel) {
  Song& song = *playing_song;
  const int32_t row = song.playback.current_row;
  const int32_t rows = song.patterns[song.order_table[song.playback.current_order]].row_count;
  switch (action) {
    case SteerAction::pause_toggle: paused.store(!paused.load()); break;
    case SteerAction::order_previous:
      seek_order(song, std::max(song.playback.current_order - 1, 0));
      break;
    case SteerAction::order_next:
      // The last order position has no next: the song plays on.
      if (song.playback.current_order + 1 < song.song_length)
        seek_order(song, song.playback.current_order + 1);
      break;
    case SteerAction::rows_back: {
      // As a media player's "previous": to the block's start, or, when that was less than
      // two seconds ago, to the block before, in the order position before at the first.
      const int32_t block = row / row_block * row_block;
      const int64_t since = (row - block) * row_frames(song) + frames_into_row(song);
      if (since >= previous_block_within_frames) {
        seek_row(song, block);
      } else if (block > 0) {
        seek_row(song, block - row_block);
      } else if (song.playback.current_order > 0) {
        const int32_t before = song.playback.current_order - 1;
        const int32_t last_rows = song.patterns[song.order_table[before]].row_count;
        seek_order(song, before, std::max(last_rows - 1, 0) / row_block * row_block);
      } else {
        seek_row(song, 0);
      }
      break;
    }
    case SteerAction::rows_forward: {
      const int32_t next = (row / row_block + 1) * row_block;
      if (next < rows) {
        seek_row(song, next);
      } else if (song.playback.current_order + 1 < song.song_length) {
        seek_order(song, song.playback.current_order + 1);
      }
      break;
    }
    case SteerAction::mute_toggle:
      if (channel >= 0 && channel < song.channel_count) {
        mixer_muted_channels.fetch_xor(uint32_t{1} << channel, std::memory_order_relaxed);
      }
      break;
    case SteerAction::unmute_all: mixer_muted_channels.store(0, std::memory_order_relaxed); break;
  }
}

}  // namespace

void stream_set_start_paused(bool paused) { stream_start_paused = paused; }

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
  clock_origin = std::max<int64_t>(order_clock(stream_start_order), 0);
  for (AtomicChunkView& view : views) {
    view.order.store(-1, std::memory_order_relaxed);
    view.row.store(0, std::memory_order_relaxed);
    view.seeks.store(0, std::memory_order_relaxed);
    view.looping.store(false, std::memory_order_relaxed);
    view.clock_ms.store(0, std::memory_order_relaxed);
    view.frame.store(0, std::memory_order_relaxed);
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
  ChunkView view{-1, 0, 0, false, 0, 0, {}};
  if (k < 0 || k >= chunk_count) return view;
  const AtomicChunkView& from = views[k];
  view.order = from.order.load(std::memory_order_relaxed);
  view.row = from.row.load(std::memory_order_relaxed);
  view.seeks = from.seeks.load(std::memory_order_relaxed);
  view.looping = from.looping.load(std::memory_order_relaxed);
  view.clock_ms = from.clock_ms.load(std::memory_order_relaxed);
  view.frame = from.frame.load(std::memory_order_relaxed);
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
  const int32_t k = write_chunk.load(std::memory_order_relaxed);
  if (!chunk_claim(k)) {
    // The device has come round to this chunk before it was rewritten (the render thread was
    // held up for most of a buffer): it plays what is there, and the song goes on in the next.
    if (snapshots != nullptr) keep(k, play_frame);
    write_chunk.store(chunk_after(k));
    return;
  }
  render_claimed(k);
  chunk_release();
}

void steering_apply(int32_t playing) {
  if (snapshots == nullptr || playing_song == nullptr) return;
  uint32_t tail = request_tail.load(std::memory_order_relaxed);
  const uint32_t head = request_head.load(std::memory_order_acquire);
  if (tail == head) return;
  render_busy.store(true);
  const int32_t first = chunk_claim_rewrite(playing);
  restore(snapshots[chunk_before(first)]);
  for (; tail != head; ++tail) {
    const uint32_t request = requests[tail % request_slots].load(std::memory_order_relaxed);
    apply(static_cast<SteerAction>(request >> 8), static_cast<int32_t>(request & 0xFF));
  }
  request_tail.store(tail, std::memory_order_release);
  const uint32_t batch = applied_count.load(std::memory_order_relaxed);
  if (batch < steering_applied_capacity) {
    applied_at[batch].store(first, std::memory_order_relaxed);
  }
  applied_count.store(batch + 1, std::memory_order_release);
  write_chunk.store(first);
  // The first chunk is claimed already: the device, which may have reached its bytes since,
  // waits for it.
  if (first != playing) render_claimed(first);
  chunk_release();
  while (write_chunk.load(std::memory_order_relaxed) != playing) render_chunk_steered();
  render_busy.store(false);
}
