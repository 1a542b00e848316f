#include "audio/settings.h"

#include "player/sample_rate.h"

float inverse_rate;
int32_t chunk_frames;
int32_t buffer_frames;
int32_t ramp_length;
float inverse_ramp_length;

void audio_compute_settings() {
  inverse_rate = 1.0f / static_cast<float>(sample_rate);
  chunk_frames = (sample_rate * 20 / 1000 + 3) & ~3;
  buffer_frames = chunk_frames * chunk_count;
  ramp_length = sample_rate * 128 / 44100;
  inverse_ramp_length = 1.0f / static_cast<float>(ramp_length);
}
