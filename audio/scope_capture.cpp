#include "audio/scope_capture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/settings.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "player/song.h"
#include "player/voice.h"

namespace {

// The latest frame of a chunk a window can start at and stay in it.
int32_t last_start() { return chunk_frames - scope_points; }

// A channel's tap takes the frames of its window.
MixerTap channel_tap(int32_t voice, void* user) {
  auto& scopes = *static_cast<ScopeCapture*>(user);
  const int32_t channel = voice % twin_distance;
  if (voice >= mixed_voice_count || channel >= scopes.channel_count) return {};
  const int32_t trigger = scopes.triggers[static_cast<size_t>(channel)];
  return {scopes.taps.data() + static_cast<size_t>(channel) * scope_points * 2, trigger,
          trigger + scope_points};
}

// The instrument that holds the sample, or -1.
int16_t instrument_of(const Song& song, const Sample* sample) {
  for (int32_t i = 0; i < song.instrument_count; ++i) {
    const Instrument& instrument = song.instruments[i];
    for (int32_t s = 0; s < instrument.sample_count; ++s) {
      if (instrument.samples[s] == sample) return static_cast<int16_t>(i);
    }
  }
  return -1;
}

// The voice of the channel that is heard: of the two, the one playing a sample towards the
// larger gain.
const Voice* heard_voice(int32_t channel) {
  const Voice& a = voices[channel];
  const Voice& b = voices[channel + twin_distance];
  const auto gain = [](const Voice& v) {
    return v.sample == nullptr ? -1 : v.ramp_target_left + v.ramp_target_right;
  };
  const Voice* heard = gain(b) > gain(a) ? &b : &a;
  return heard->sample == nullptr ? nullptr : heard;
}

}  // namespace

int16_t scope_value(float left, float right) {
  const float mono = std::clamp((left + right) * 0.5f, -32768.0f, 32767.0f);
  return static_cast<int16_t>(std::lrint(mono));
}

int32_t scope_trigger(uint64_t position, uint64_t step, uint32_t loop_start, uint32_t loop_length,
                      bool forward_loop) {
  if (!forward_loop || loop_length == 0 || step == 0) return 0;
  const uint64_t start = uint64_t{loop_start} << 32;
  const uint64_t length = uint64_t{loop_length} << 32;
  const uint64_t distance =
      position < start ? start - position : (length - (position - start) % length) % length;
  const uint64_t frames = (distance + step - 1) / step;
  return frames <= static_cast<uint64_t>(last_start()) ? static_cast<int32_t>(frames) : 0;
}

void scope_capture_begin(ScopeCapture& scopes, Song* song) {
  scopes = ScopeCapture{};
  scopes.song = song;
  scopes.channel_count = std::min<int32_t>(song->channel_count, twin_distance);
  scopes.taps.assign(static_cast<size_t>(scopes.channel_count) * scope_points * 2, 0.0f);
  scopes.chunk_taps = ChunkTaps{channel_tap, &scopes};
  scopes.triggers.assign(static_cast<size_t>(scopes.channel_count), 0);
  scopes.playing.assign(static_cast<size_t>(scopes.channel_count), -1);
}

void scope_capture_before_chunk(ScopeCapture& scopes) {
  // Every channel's tap is named for both its voices, so each chunk writes its window whole.
  for (int32_t c = 0; c < scopes.channel_count; ++c) {
    const Voice* voice = heard_voice(c);
    const size_t at = static_cast<size_t>(c);
    scopes.triggers[at] = 0;
    scopes.playing[at] = -1;
    if (voice == nullptr) continue;
    const Sample& sample = *voice->sample;
    const uint64_t position = (uint64_t{voice->position_int} << 32) | voice->position_frac;
    scopes.triggers[at] =
        scope_trigger(position, voice->step, sample.loop_start, sample.loop_length,
                      sample.loop_mode == loop_forward && voice->direction == 1);
    scopes.playing[at] = instrument_of(*scopes.song, &sample);
  }
}

// Stereo frames as scope_value takes each, eight values at a time into put, in order; with SSE2,
// whose conversion rounds as lrint does (to nearest, halves to even) and whose packing saturates as
// the clamp does: a call of lrint a value would cost as much as the mix.
template <class Put>
static void values_of(const float* frames, int32_t count, Put put) {
  int16_t eight[8];
#if defined(__SSE2__)
  const __m128 half = _mm_set1_ps(0.5f);
  for (int32_t i = 0; i < count; i += 8) {
    const float* at = frames + 2 * i;
    const __m128 a = _mm_loadu_ps(at);
    const __m128 b = _mm_loadu_ps(at + 4);
    const __m128 c = _mm_loadu_ps(at + 8);
    const __m128 d = _mm_loadu_ps(at + 12);
    const __m128 low = _mm_mul_ps(_mm_add_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)),
                                             _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))),
                                  half);
    const __m128 high = _mm_mul_ps(_mm_add_ps(_mm_shuffle_ps(c, d, _MM_SHUFFLE(2, 0, 2, 0)),
                                              _mm_shuffle_ps(c, d, _MM_SHUFFLE(3, 1, 3, 1))),
                                   half);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(eight),
                     _mm_packs_epi32(_mm_cvtps_epi32(low), _mm_cvtps_epi32(high)));
    put(eight);
  }
#else
  for (int32_t i = 0; i < count; i += 8) {
    for (int32_t k = 0; k < 8; ++k) {
      eight[k] = scope_value(frames[2 * (i + k)], frames[2 * (i + k) + 1]);
    }
    put(eight);
  }
#endif
}

// The windows of all channels, one after the other as their taps are.
template <class Put>
static void windows_of(const ScopeCapture& scopes, Put put) {
  static_assert(scope_points % 8 == 0);
  values_of(scopes.taps.data(), scopes.channel_count * scope_points, put);
}

void scope_capture_window_words(const ScopeCapture& scopes, std::atomic<uint64_t>* words) {
  static_assert(8 == 2 * scope_values_per_word);
  windows_of(scopes, [&words](const int16_t* eight) {
    uint64_t pair[2];
    memcpy(pair, eight, sizeof pair);
    words[0].store(pair[0], std::memory_order_relaxed);
    words[1].store(pair[1], std::memory_order_relaxed);
    words += 2;
  });
}

void scope_capture_windows(const ScopeCapture& scopes, int16_t* values, int16_t* instruments) {
  windows_of(scopes, [&values](const int16_t* eight) {
    memcpy(values, eight, 8 * sizeof *eight);
    values += 8;
  });
  for (int32_t c = 0; c < scopes.channel_count; ++c) {
    instruments[c] = scopes.playing[static_cast<size_t>(c)];
  }
}

void scope_capture_add_frame(ScopeCapture& scopes) {
  const size_t channels = static_cast<size_t>(scopes.channel_count);
  scopes.values.resize(scopes.values.size() + channels * scope_points);
  scopes.instruments.resize(scopes.instruments.size() + channels);
  scope_capture_windows(scopes,
                        scopes.values.data() + scopes.values.size() - channels * scope_points,
                        scopes.instruments.data() + scopes.instruments.size() - channels);
}

const int16_t* scope_capture_values(const ScopeCapture& scopes, int64_t index) {
  return scopes.values.data() +
         static_cast<size_t>(index) * static_cast<size_t>(scopes.channel_count) * scope_points;
}

const int16_t* scope_capture_instruments(const ScopeCapture& scopes, int64_t index) {
  return scopes.instruments.data() +
         static_cast<size_t>(index) * static_cast<size_t>(scopes.channel_count);
}
