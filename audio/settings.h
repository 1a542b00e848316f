// Process-wide settings of the audio output, derived from sample_rate.
#pragma once

#include <cstdint>

extern float inverse_rate;         // 1 / sample_rate
extern int32_t chunk_frames;       // 20 ms of frames, rounded up to a multiple of 4: 884
extern int32_t buffer_frames;      // 100 chunks
extern int32_t ramp_length;        // frames of a gain ramp: 128 at 44,100 Hz
extern float inverse_ramp_length;  // 1 / ramp_length

inline constexpr int32_t chunk_count = 100;

// The song time a run of frames adds: its whole milliseconds only, the fraction dropped. The
// picture's time line is set against the song time counted this way.
inline int32_t song_time_of_run(int32_t frames) {
  return static_cast<int32_t>(static_cast<double>(frames) * static_cast<double>(inverse_rate) *
                              1000.0);
}

// Computes the settings above; playback start calls it.
void audio_compute_settings();
