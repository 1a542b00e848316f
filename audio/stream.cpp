#include "audio/stream.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio/device.h"
#include "audio/mixer.h"
#include "audio/sample_rate.h"
#include "audio/settings.h"
#include "audio/voice.h"
#include "player/channel.h"
#include "player/memory_stream.h"
#include "player/sequencer.h"
#include "player/song.h"

PositionEntry* position_table = nullptr;
float* mix_buffer = nullptr;
int16_t* pcm_buffer = nullptr;
std::atomic<int32_t> write_chunk{0};
std::atomic<int32_t> playing_chunk{0};
Song* playing_song = nullptr;
std::atomic<bool> stop_requested{false};
std::atomic<bool> render_busy{false};
std::atomic<bool> render_finished{true};
std::atomic<int32_t> render_worst_chunk_us{0};

AudioPlatform audio_platform;

namespace {

// The allocation mix_buffer lies in; mix_buffer itself is its first 16-byte boundary.
void* mix_buffer_block = nullptr;

WaveOut* wave_out = nullptr;
WaveHeader wave_header;
AudioThread* render_thread = nullptr;
// Set while playback runs without a render thread: the host polls through audio_poll.
bool host_polls = false;

constexpr uint32_t bytes_per_frame = 4;  // two 16-bit values
constexpr uint32_t poll_interval_ms = 5;
constexpr uint32_t stop_check_interval_ms = 10;

constexpr size_t mix_buffer_alignment = 16;
constexpr size_t mix_buffer_slack = 256;

// A platform without threads leaves thread_create null; one with threads has all four
// thread entries.
bool platform_threaded() { return audio_platform.thread_create != nullptr; }

bool platform_complete() {
  const AudioPlatform& p = audio_platform;
  const bool device = p.wave_out_open != nullptr && p.wave_out_prepare != nullptr &&
                      p.wave_out_write != nullptr && p.wave_out_position_bytes != nullptr &&
                      p.wave_out_reset != nullptr && p.wave_out_unprepare != nullptr &&
                      p.wave_out_close != nullptr;
  const bool threads = !platform_threaded() || (p.thread_set_time_critical != nullptr &&
                                                p.thread_join != nullptr && p.sleep_ms != nullptr);
  return device && threads;
}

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

bool device_open() {
  if (!platform_complete()) return false;
  const WaveFormat format{static_cast<uint32_t>(sample_rate), 2, 16};
  wave_out = audio_platform.wave_out_open(&format);
  return wave_out != nullptr;
}

// The one header: all of pcm_buffer, looped for ever.
void device_prepare() {
  wave_header = WaveHeader{};
  wave_header.data = pcm_buffer;
  wave_header.length_bytes = static_cast<uint32_t>(buffer_frames) * bytes_per_frame;
  wave_header.flags = wave_header_begin_loop | wave_header_end_loop;
  wave_header.loops = wave_header_loop_forever;
  audio_platform.wave_out_prepare(wave_out, &wave_header);
}

// The chunk the device is playing: the byte count keeps growing past the buffer's length.
int32_t device_playing_chunk() {
  const uint32_t bytes = audio_platform.wave_out_position_bytes(wave_out);
  const uint32_t frame = bytes / bytes_per_frame % static_cast<uint32_t>(buffer_frames);
  return static_cast<int32_t>(frame) / chunk_frames;
}

// render_chunk as the render thread (or a host's poll) runs it. playing_chunk moves on to the chunk
// after this one before this chunk's entry is rewritten: the device has finished this chunk, so the
// picture never reads an entry while it changes.
void render_chunk_in_thread(int32_t chunks) {
  render_busy.store(true);
  const auto begin = std::chrono::steady_clock::now();
  const int32_t next = playing_chunk.load(std::memory_order_relaxed) + 1;
  playing_chunk.store(next == chunks ? 0 : next);
  render_chunk();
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
void device_poll(int32_t chunks) {
  const int32_t playing = device_playing_chunk();
  while (write_chunk.load(std::memory_order_relaxed) != playing) render_chunk_in_thread(chunks);
}

}  // namespace

bool audio_start(Song* song) {
  if (!playback_prepare(song)) return false;
  // What is prepared stays when there is no device; nothing is rendered then.
  if (!device_open()) return false;
  if (!pcm_buffer_allocate()) return start_failed();
  device_prepare();
  if (!mix_buffer_allocate()) return start_failed();
  buffer_fill();
  // The whole buffer is rendered before the device starts, so playback begins without an
  // underrun.
  audio_platform.wave_out_write(wave_out, &wave_header);
  render_worst_chunk_us.store(0, std::memory_order_relaxed);
  stop_requested.store(false);
  if (!platform_threaded()) {
    host_polls = true;
    return true;
  }
  render_thread = audio_platform.thread_create(render_thread_proc, nullptr);
  // Without a thread the device would loop the first two seconds for ever.
  if (render_thread == nullptr) return start_failed();
  audio_platform.thread_set_time_critical(render_thread);
  return true;
}

bool audio_start_offline(Song* song) {
  if (!playback_prepare(song)) return false;
  if (!pcm_buffer_allocate() || !mix_buffer_allocate()) return start_failed();
  buffer_fill();
  return true;
}

bool audio_stop() {
  stop_requested.store(true);
  host_polls = false;
  while (render_busy.load()) {
  }
  if (render_thread != nullptr) {
    // A thread that has not run yet leaves render_finished set; it sees stop_requested at
    // its first check. The join makes sure it is gone before anything it uses is.
    while (!render_finished.load()) audio_platform.sleep_ms(stop_check_interval_ms);
    audio_platform.thread_join(render_thread);
    render_thread = nullptr;
  }
  free(mix_buffer_block);
  mix_buffer_block = nullptr;
  mix_buffer = nullptr;
  if (wave_out != nullptr) {
    audio_platform.wave_out_reset(wave_out);
    if (pcm_buffer != nullptr) audio_platform.wave_out_unprepare(wave_out, &wave_header);
  }
  free(pcm_buffer);
  pcm_buffer = nullptr;
  wave_header.data = nullptr;
  playing_song = nullptr;
  free(position_table);
  position_table = nullptr;
  if (wave_out != nullptr) {
    audio_platform.wave_out_close(wave_out);
    wave_out = nullptr;
  }
  write_chunk.store(0);
  playing_chunk.store(0);
  return true;
}

uint32_t render_thread_proc(void* /*argument*/) {
  render_finished.store(false);
  const int32_t chunks = buffer_frames / chunk_frames;
  while (!stop_requested.load()) {
    device_poll(chunks);
    audio_platform.sleep_ms(poll_interval_ms);
  }
  render_finished.store(true);
  return 0;
}

void audio_poll() {
  if (host_polls) device_poll(buffer_frames / chunk_frames);
}

void render_chunk() {
  Song* song = playing_song;
  if (song == nullptr || mix_buffer == nullptr || pcm_buffer == nullptr ||
      position_table == nullptr) {
    return;
  }
  const int32_t k = write_chunk.load(std::memory_order_relaxed);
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
  write_chunk.store(k + 1 == chunk_count ? 0 : k + 1);
}

// Nearest integer, ties to even, within the 16-bit range; NaN gives 0. Clamping before
// rounding keeps the conversion in range for any float, and gives the same result as
// clamping after it, since both limits are whole numbers.
static int16_t pcm16_of(float value) {
  if (std::isnan(value)) return 0;
  return static_cast<int16_t>(std::lrint(std::clamp(value, -32768.0f, 32767.0f)));
}

void convert_to_pcm16(int32_t frame_count, const float* in, int16_t* out) {
  if (frame_count <= 0 || in == nullptr || out == nullptr) return;
  const size_t count = static_cast<size_t>(frame_count) * 2;
  size_t i = 0;
#if defined(__SSE2__)
  // Eight values at a time, the same steps: the conversion rounds to nearest even like lrint
  // in the default rounding mode, and NaN lanes are masked to 0.
  const __m128 low = _mm_set1_ps(-32768.0f);
  const __m128 high = _mm_set1_ps(32767.0f);
  for (; i + 8 <= count; i += 8) {
    __m128 a = _mm_loadu_ps(in + i);
    __m128 b = _mm_loadu_ps(in + i + 4);
    a = _mm_and_ps(_mm_min_ps(_mm_max_ps(a, low), high), _mm_cmpord_ps(a, a));
    b = _mm_and_ps(_mm_min_ps(_mm_max_ps(b, low), high), _mm_cmpord_ps(b, b));
    const __m128i pcm = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), pcm);
  }
#endif
  for (; i < count; ++i) out[i] = pcm16_of(in[i]);
}
