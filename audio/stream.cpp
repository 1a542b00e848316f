#include "audio/stream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audio/mixer.h"
#include "audio/settings.h"
#include "audio/voice.h"
#include "player/channel.h"
#include "player/memory_stream.h"
#include "player/sequencer.h"
#include "player/song.h"

static_assert(std::atomic_ref<int32_t>::required_alignment <= alignof(PositionEntry),
              "position entries must be accessible as whole 32-bit values");

PositionEntry* position_table = nullptr;
float* mix_buffer = nullptr;
int16_t* pcm_buffer = nullptr;
int32_t write_chunk = 0;
std::atomic<int32_t> playing_chunk{0};
Song* playing_song = nullptr;
std::atomic<bool> render_busy{false};

namespace {

// The allocation mix_buffer lies in; mix_buffer itself is its first 16-byte boundary.
void* mix_buffer_block = nullptr;

constexpr size_t mix_buffer_alignment = 16;
constexpr size_t mix_buffer_slack = 256;

bool stream_ops_complete() {
  return stream_ops.open != nullptr && stream_ops.close != nullptr && stream_ops.read != nullptr &&
         stream_ops.seek != nullptr && stream_ops.tell != nullptr;
}

// A failed start leaves nothing half set up behind.
bool start_failed() {
  audio_stop();
  return false;
}

size_t buffer_values() { return static_cast<size_t>(buffer_frames) * 2; }

void voices_reset() {
  for (int i = 0; i < voice_count; ++i) {
    voices[i] = Voice{};
    voices[i].index = i;
    voices[i].step = uint64_t{1} << 32;  // 1.0: one sample value per output frame
  }
}

// Everything that precedes the device: stops earlier playback, then sets up the settings,
// the voices, the Song's start values, the channels and a zero-filled position table.
bool playback_prepare(Song* song) {
  if (song == nullptr) return false;
  audio_stop();
  if (!stream_ops_complete()) return false;
  audio_compute_settings();
  voices_reset();
  song_start_playback(song);
  // The loader keeps channel_count within the 32 channels of the table.
  channels_reset(song->channel_count);
  playing_song = song;
  position_table = static_cast<PositionEntry*>(calloc(chunk_count, sizeof(PositionEntry)));
  if (position_table == nullptr) return start_failed();
  return true;
}

bool pcm_buffer_allocate() {
  pcm_buffer = static_cast<int16_t*>(calloc(buffer_values(), sizeof(int16_t)));
  return pcm_buffer != nullptr;
}

bool mix_buffer_allocate() {
  const size_t bytes = buffer_values() * sizeof(float) + mix_buffer_slack;
  mix_buffer_block = calloc(bytes, 1);
  if (mix_buffer_block == nullptr) return false;
  const uintptr_t address = reinterpret_cast<uintptr_t>(mix_buffer_block);
  const uintptr_t aligned = (address + mix_buffer_alignment - 1) & ~(mix_buffer_alignment - 1);
  mix_buffer =
      reinterpret_cast<float*>(static_cast<unsigned char*>(mix_buffer_block) + (aligned - address));
  return true;
}

// Renders the whole buffer, from write_chunk 0 round to 0 again: chunk k then holds the
// song's k-th stretch of chunk_frames.
void buffer_fill() {
  for (int32_t k = 0; k < chunk_count; ++k) render_chunk();
}

}  // namespace

bool audio_start(Song* song) {
  if (!playback_prepare(song)) return false;
  // Opening the output device belongs here: when it fails, what is prepared stays and
  // nothing is rendered.
  if (!pcm_buffer_allocate()) return start_failed();
  // Preparing the device's buffer header over pcm_buffer belongs here.
  if (!mix_buffer_allocate()) return start_failed();
  buffer_fill();
  // Starting the device on chunk 0, then the render thread, belongs here.
  return true;
}

bool audio_start_offline(Song* song) {
  if (!playback_prepare(song)) return false;
  if (!pcm_buffer_allocate() || !mix_buffer_allocate()) return start_failed();
  buffer_fill();
  return true;
}

bool audio_stop() {
  // Stopping the render thread and waiting for it belongs here, before anything it uses goes.
  free(mix_buffer_block);
  mix_buffer_block = nullptr;
  mix_buffer = nullptr;
  free(pcm_buffer);
  pcm_buffer = nullptr;
  playing_song = nullptr;
  free(position_table);
  position_table = nullptr;
  write_chunk = 0;
  playing_chunk.store(0, std::memory_order_relaxed);
  return true;
}

void render_chunk() {
  Song* song = playing_song;
  if (song == nullptr || mix_buffer == nullptr || pcm_buffer == nullptr ||
      position_table == nullptr) {
    return;
  }
  const int32_t k = write_chunk;
  const size_t first_value = static_cast<size_t>(k) * static_cast<size_t>(chunk_frames) * 2;
  float* mix = mix_buffer + first_value;
  std::fill(mix, mix + static_cast<size_t>(chunk_frames) * 2, 0.0f);

  int32_t tick_frames_left = song->tick_frames_left;
  int32_t done = 0;
  while (done < chunk_frames) {
    if (tick_frames_left == 0) {
      song->tick_function(song);
      // Read after the call: a BPM change on this tick already sets its length.
      tick_frames_left = song->tick_length;
    }
    const int32_t n = std::min(tick_frames_left, chunk_frames - done);
    mix_voices(n, mix + static_cast<size_t>(done) * 2);
    done += n;
    tick_frames_left -= n;
    // Each run drops its fraction of a millisecond; the picture's time line is set
    // against the song time counted this way.
    song->song_time_ms +=
        static_cast<int32_t>(static_cast<double>(n) * static_cast<double>(inverse_rate) * 1000.0);
  }
  position_entry_store(position_table[k], song->song_time_ms);
  song->tick_frames_left = tick_frames_left;
  convert_to_pcm16(chunk_frames, mix, pcm_buffer + first_value);
  write_chunk = k + 1 == chunk_count ? 0 : k + 1;
}

void convert_to_pcm16(int32_t frame_count, const float* in, int16_t* out) {
  if (frame_count <= 0 || in == nullptr || out == nullptr) return;
  const size_t count = static_cast<size_t>(frame_count) * 2;
  for (size_t i = 0; i < count; ++i) {
    const float value = in[i];
    if (std::isnan(value)) {
      out[i] = 0;
      continue;
    }
    // Clamping before rounding keeps lrint in range for any float, and gives the same
    // result as clamping after it, since both limits are whole numbers.
    const float clamped = std::clamp(value, -32768.0f, 32767.0f);
    out[i] = static_cast<int16_t>(std::lrint(clamped));
  }
}
