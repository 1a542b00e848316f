// One chunk of the song: ticks and mixes it into mix_buffer (and taps, when given), fades
// it where the show ends with a fade, shapes it as a tool asks, records its song time and
// converts it for the device.
#include "audio/chunk_render.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "audio/mixer.h"
#include "audio/settings.h"
#include "audio/sound_shape.h"
#include "audio/stream.h"
#include "audio/stream_scopes.h"
// The song ticks itself through its tick_function; the stream reads its tick length and
// keeps its song time.
#include "player/song.h"

// The gain of sound_fade over a run of frames whose song time goes from `from` to `to`,
// followed frame by frame so that the fade has no steps. It follows the song time, as the
// show's picture does; sound_shape's fade counts the frames of the play, as a tool's file does:
// two different sums, each pinned by its own tests.
static void fade_run(float* mix, int32_t frames, int32_t from, int32_t to) {
  const SoundFade fade = sound_fade;
  if (!(fade.end_ms > fade.start_ms) || static_cast<double>(to) <= fade.start_ms) return;
  const double length = fade.end_ms - fade.start_ms;
  const double step = static_cast<double>(to - from) / static_cast<double>(frames);
  for (int32_t i = 0; i < frames; ++i) {
    const double left = fade.end_ms - (static_cast<double>(from) + step * i);
    const float gain = static_cast<float>(std::clamp(left / length, 0.0, 1.0));
    mix[2 * i] *= gain;
    mix[2 * i + 1] *= gain;
  }
}

void render_chunk() {
  // With scopes on, the taps are rendered beside the mix; the mix is the same.
  if (!stream_scopes_render_chunk()) render_chunk_tapped(nullptr);
}

void render_chunk_tapped(const ChunkTaps* taps) {
  Song* song = playing_song;
  if (song == nullptr || mix_buffer == nullptr || pcm_buffer == nullptr ||
      position_table == nullptr) {
    return;
  }
  const int32_t k = write_chunk.load(std::memory_order_relaxed);
  const size_t first_value = static_cast<size_t>(k) * static_cast<size_t>(chunk_frames) * 2;
  float* mix = mix_buffer + first_value;
  const size_t chunk_values = static_cast<size_t>(chunk_frames) * 2;
  std::fill(mix, mix + chunk_values, 0.0f);
  // Each run of the mixer gets the taps with the frames they take counted from its first.
  MixerTaps run_taps{};

  int32_t tick_frames_left = song->playback.tick_frames_left;
  int32_t done = 0;
  while (done < chunk_frames) {
    if (tick_frames_left == 0) {
      song->tick_function(song);
      // Read after the call: a BPM change on this tick already sets its length.
      tick_frames_left = song->playback.tick_length;
    }
    const int32_t n = std::min(tick_frames_left, chunk_frames - done);
    const size_t first = static_cast<size_t>(done) * 2;
    if (taps != nullptr) {
      for (int v = 0; v < mixer_voice_count; ++v) {
        const MixerTap tap = taps->tap_of(v, taps->user);
        run_taps.voice[v] = {tap.frames, tap.first - done, tap.end - done};
      }
    }
    mix_voices_tapped(n, mix + first, taps == nullptr ? nullptr : &run_taps);
    const int32_t from = song->playback.song_time_ms;
    song->playback.song_time_ms += song_time_of_run(n);
    fade_run(mix + first, n, from, song->playback.song_time_ms);
    done += n;
    tick_frames_left -= n;
  }
  position_entry_store(position_table[k], song->playback.song_time_ms);
  song->playback.tick_frames_left = tick_frames_left;
  const SoundShape& shape = sound_shape;
  if (sound_shape_active(shape)) sound_shape_apply(shape, mix, chunk_frames, play_frame);
  play_frame += chunk_frames;
  convert_to_pcm16(chunk_frames, mix, pcm_buffer + first_value);
  write_chunk.store(k + 1 == chunk_count ? 0 : k + 1);
}
