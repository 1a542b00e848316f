// The device poll, as the render thread runs it every 5 ms and as a host without one runs it
// (audio_poll): both watch the device's position and render every chunk it has finished.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>

#include "audio/device.h"
#include "audio/hand_over.h"
#include "audio/settings.h"
#include "audio/stream.h"
#include "audio/stream_device.h"
#include "audio/stream_steer.h"
#include "thread/thread.h"

namespace {

constexpr uint32_t poll_interval_ms = 5;

// The chunk the device is playing: the byte count keeps growing past the buffer's length.
int32_t device_playing_chunk() {
  const uint32_t bytes = audio_platform.wave_out_position_bytes(wave_out);
  device_position_bytes.store(bytes, std::memory_order_relaxed);
  const uint32_t frame = bytes / pcm_frame_bytes % static_cast<uint32_t>(buffer_frames);
  return static_cast<int32_t>(frame) / chunk_frames;
}

// render_chunk as the render thread (or a host's poll) runs it. playing_chunk moves on to the chunk
// after this one before this chunk's entry is rewritten: the device has finished this chunk. The
// fence orders the move before the rewrite for playing_song_time_ms, which reads the entry again
// should it have been rewritten under it.
void render_chunk_in_thread() {
  render_busy.store(true);
  const auto begin = std::chrono::steady_clock::now();
  const int32_t next = playing_chunk.load(std::memory_order_relaxed) + 1;
  playing_chunk.store(next == chunk_count ? 0 : next);
  std::atomic_thread_fence(std::memory_order_release);
  render_chunk_steered();
  const auto took = std::chrono::steady_clock::now() - begin;
  const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
  const int32_t us32 = static_cast<int32_t>(std::min<int64_t>(us, INT32_MAX));
  if (us32 > render_worst_chunk_us.load(std::memory_order_relaxed)) {
    render_worst_chunk_us.store(us32, std::memory_order_relaxed);
  }
  render_busy.store(false);
}

// One poll: every chunk the device has finished gets the song's next stretch at once; it is
// heard one buffer later.
void device_poll() {
  int32_t playing = device_playing_chunk();
  while (write_chunk.load(std::memory_order_relaxed) != playing) render_chunk_in_thread();
  if (!steering_pending()) return;
  // A change rewrites what the device has not taken yet: caught up afresh just before, so that
  // the chunks it has finished while this thread was held up since the position was read are
  // rendered first.
  for (int32_t now = device_playing_chunk(); now != playing; now = device_playing_chunk()) {
    playing = now;
    while (write_chunk.load(std::memory_order_relaxed) != playing) render_chunk_in_thread();
  }
  steering_apply(playing);
}

}  // namespace

uint32_t render_thread_proc(void* /*argument*/) {
  render_finished.store(false);
  while (!stop_requested.load()) {
    device_poll();
    thread_platform.sleep_ms(poll_interval_ms);
  }
  render_finished.store(true);
  return 0;
}

void audio_poll() {
  if (host_polls) device_poll();
}
