/*
 * Keeps, for each video frame, a short mono window of what each channel played and the instrument
 * it played. The mixer writes the voices' sound into per-channel buffers through a callback. The
 * calls go in a fixed order: begin once, before_chunk ahead of mixing a chunk, add_frame after it
 * for a frame that shows the chunk. The frames gather in two flat vectors, which
 * scope_capture_frame indexes by frame number.
 */
#include "tools/demo-capture/scope_capture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/settings.h"
#include "player/song.h"
#include "player/voice.h"

namespace {

// The latest frame of a chunk a window can start at and stay in it.
int32_t last_start() { return chunk_frames - scope_points; }

// A voice and its twin, twin_distance further on, share the channel's buffer, hence the modulo.
// The buffer holds chunk_frames left and right pairs; a null pointer means the voice has no buffer
// here.
float* channel_tap(int32_t voice, void* user) {
  auto& scopes = *static_cast<ScopeCapture*>(user);
  const int32_t channel = voice % twin_distance;
  if (voice >= mixed_voice_count || channel >= scopes.channel_count) return nullptr;
  return scopes.taps.data() + static_cast<size_t>(channel) * static_cast<size_t>(chunk_frames) * 2;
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
  // A voice without a sample counts as -1, so a silent voice with a sample still beats it. On a
  // tie the first voice stays.
  const auto gain = [](const Voice& v) {
    return v.sample == nullptr ? -1 : v.ramp_target_left + v.ramp_target_right;
  };
  const Voice* heard = gain(b) > gain(a) ? &b : &a;
  return heard->sample == nullptr ? nullptr : heard;
}

}  // namespace

// Returns how many output frames pass until the voice reaches its loop start, so that successive
// windows begin at the same point of the wave. Positions and steps have 32 fraction bits. With a
// loop of 50 from 100, position 130 is 20 short of the next start: 20 frames at step 1, 14 at step
// 1.5, rounded up. A start too late for a whole window gives 0.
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
  scopes.taps.assign(static_cast<size_t>(scopes.channel_count) * chunk_frames * 2, 0.0f);
  // The callback gets the address of scopes, so the object must stay where it is while the taps
  // are in use.
  scopes.chunk_taps = ChunkTaps{channel_tap, &scopes};
  scopes.triggers.assign(static_cast<size_t>(scopes.channel_count), 0);
  scopes.playing.assign(static_cast<size_t>(scopes.channel_count), -1);
}

// Must run before the chunk is mixed: the voices' positions then still belong to the chunk's first
// frame, which the triggers count from.
void scope_capture_before_chunk(ScopeCapture& scopes) {
  // Each chunk's taps are written whole by the voices that reach them; a channel that none
  // reaches keeps its last chunk, so it is cleared.
  std::fill(scopes.taps.begin(), scopes.taps.end(), 0.0f);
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

void scope_capture_add_frame(ScopeCapture& scopes) {
  for (int32_t c = 0; c < scopes.channel_count; ++c) {
    const float* tap = scopes.taps.data() + static_cast<size_t>(c) * chunk_frames * 2 +
                       static_cast<size_t>(scopes.triggers[static_cast<size_t>(c)]) * 2;
    for (int32_t i = 0; i < scope_points; ++i) {
      // Left 1000 and right 500 give 750. The clamp comes before the rounding, so the value fits
      // 16 bits.
      const float mono = (tap[2 * i] + tap[2 * i + 1]) * 0.5f;
      scopes.values.push_back(
          static_cast<int16_t>(std::lrint(std::clamp(mono, -32767.0f, 32767.0f))));
    }
    scopes.instruments.push_back(scopes.playing[static_cast<size_t>(c)]);
  }
}

// The result points into the growing vectors, so a later add_frame can invalidate it. With 4
// channels, frame 3 has its instruments from entry 12 on. The index is not checked.
ScopeFrame scope_capture_frame(const ScopeCapture& scopes, int64_t index) {
  const size_t channels = static_cast<size_t>(scopes.channel_count);
  return ScopeFrame{scopes.values.data() + static_cast<size_t>(index) * channels * scope_points,
                    scopes.instruments.data() + static_cast<size_t>(index) * channels,
                    scopes.channel_count};
}
