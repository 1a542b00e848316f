// Process-wide settings of the audio output, derived from sample_rate.
#pragma once

#include <cstdint>

extern float inverse_rate;         // 1 / sample_rate
extern int32_t chunk_frames;       // 20 ms of frames, rounded up to a multiple of 4: 884
extern int32_t buffer_frames;      // 100 chunks
extern int32_t ramp_length;        // frames of a gain ramp: 128 at 44,100 Hz
extern float inverse_ramp_length;  // 1 / ramp_length

inline constexpr int32_t chunk_count = 100;

// Computes the settings above; playback start calls it.
void audio_compute_settings();
