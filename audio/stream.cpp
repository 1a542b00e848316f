// Playback start and stop: the stream's state, its buffers and the device, from set-up to
// release. Chunk rendering, the render thread's poll and the PCM conversion have files of
// their own.
#include "audio/stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "audio/device.h"
#include "audio/hand_over.h"
#include "audio/settings.h"
#include "audio/stream_device.h"
#include "audio/stream_steer.h"
#include "player/sample_rate.h"
#include "player/voice.h"
// The stream sits above the player: it refuses to start without the stream operations the
// loader reads through, starts the Song's playback, resets the channels onto their voices, and
// leaves song_free the stop it calls.
#include "player/channel.h"
#include "player/memory_stream.h"
#include "player/order_start.h"
#include "player/song.h"
#include "thread/thread.h"

PositionEntry* position_table = nullptr;
float* mix_buffer = nullptr;
int16_t* pcm_buffer = nullptr;
std::atomic<int32_t> write_chunk{0};
std::atomic<int32_t> playing_chunk{0};
Song* playing_song = nullptr;
SoundFade sound_fade{0.0, 0.0};
SoundShape sound_shape{};
int64_t play_frame = 0;
std::atomic<int32_t> render_worst_chunk_us{0};
std::atomic<uint32_t> device_position_bytes{0};

AudioPlatform audio_platform;

int32_t playing_song_time_ms() {
  if (position_table == nullptr) return 0;
  for (;;) {
    const int32_t chunk = playing_chunk.load(std::memory_order_acquire);
    const int32_t time_ms = position_entry_load(position_table[chunk]);
    // Pairs with the fence between moving playing_chunk on and rewriting the entry: an entry
    // already rewritten means playing_chunk has moved on too.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (playing_chunk.load(std::memory_order_relaxed) == chunk) return time_ms;
  }
}
std::atomic<uint64_t> wave_buffer_reading{0};
std::atomic<uint64_t> wave_buffer_writing{0};

WaveOut* wave_out = nullptr;
bool host_polls = false;

namespace {

// The allocation mix_buffer lies in; mix_buffer itself is its first 16-byte boundary.
void* mix_buffer_block = nullptr;

WaveHeader wave_header;
Thread* render_thread = nullptr;

constexpr uint32_t stop_check_interval_ms = 10;

constexpr size_t mix_buffer_alignment = 16;
constexpr size_t mix_buffer_slack = 256;

// A platform without threads leaves thread_create null; one with threads has all four
// thread entries.
bool platform_threaded() { return thread_platform.thread_create != nullptr; }

bool platform_complete() {
  const AudioPlatform& p = audio_platform;
  const ThreadPlatform& t = thread_platform;
  const bool device = p.wave_out_open != nullptr && p.wave_out_prepare != nullptr &&
                      p.wave_out_write != nullptr && p.wave_out_position_bytes != nullptr &&
                      p.wave_out_reset != nullptr && p.wave_out_unprepare != nullptr &&
                      p.wave_out_close != nullptr;
  const bool threads = !platform_threaded() || (t.thread_set_time_critical != nullptr &&
                                                t.thread_join != nullptr && t.sleep_ms != nullptr);
  return device && threads;
}

bool stream_ops_complete() {
  return stream_ops.open != nullptr && stream_ops.close != nullptr && stream_ops.read != nullptr &&
         stream_ops.seek != nullptr && stream_ops.tell != nullptr;
}

// What song_free calls before it frees a Song (player/song.h): the render thread must be done
// with the Song before anything goes.
bool stop_before_song_free() {
  while (render_busy.load(std::memory_order_acquire)) {
  }
  return audio_stop();
}

// A failed start leaves nothing half set up behind.
bool start_failed() {
  audio_stop();
  return false;
}

size_t buffer_values() { return static_cast<size_t>(buffer_frames) * 2; }

// Everything that precedes the device: stops earlier playback, then sets up the settings,
// the voices, the Song's start values, the channels and a zero-filled position table.
bool playback_prepare(Song* song) {
  if (song == nullptr) return false;
  song_render_stop = stop_before_song_free;
  audio_stop();
  if (!stream_ops_complete()) return false;
  audio_compute_settings();
  voices_reset();
  song_start_at_order(song, stream_start_order, stream_start_table);
  play_frame = 0;
  steering_reset();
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
  stream_skip_to_start_time();
  for (int32_t k = 0; k < chunk_count; ++k) render_chunk_steered();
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
  wave_header.length_bytes = static_cast<uint32_t>(buffer_frames) * pcm_frame_bytes;
  wave_header.flags = wave_header_begin_loop | wave_header_end_loop;
  wave_header.loops = wave_header_loop_forever;
  audio_platform.wave_out_prepare(wave_out, &wave_header);
}

}  // namespace

void voices_reset() {
  for (int i = 0; i < voice_count; ++i) {
    voices[i] = Voice{};
    voices[i].index = i;
    voices[i].step = uint64_t{1} << 32;  // 1.0: one sample value per output frame
  }
}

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
  device_position_bytes.store(0, std::memory_order_relaxed);
  stop_requested.store(false);
  if (!platform_threaded()) {
    host_polls = true;
    return true;
  }
  render_thread = thread_platform.thread_create(render_thread_proc, nullptr);
  // Without a thread the device would loop the first two seconds for ever.
  if (render_thread == nullptr) return start_failed();
  thread_platform.thread_set_time_critical(render_thread);
  return true;
}

bool audio_prepare_offline(Song* song) {
  if (!playback_prepare(song)) return false;
  if (!pcm_buffer_allocate() || !mix_buffer_allocate()) return start_failed();
  return true;
}

bool audio_start_offline(Song* song) {
  if (!audio_prepare_offline(song)) return false;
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
    while (!render_finished.load()) thread_platform.sleep_ms(stop_check_interval_ms);
    thread_platform.thread_join(render_thread);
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
