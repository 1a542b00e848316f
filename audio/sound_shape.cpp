/*
 * Works on each stereo frame by itself and remembers nothing between calls, so the sound may be
 * split anywhere as long as `at` goes on where the last call ended.
 */
#include "audio/sound_shape.h"

#include <algorithm>
#include <cmath>

float sound_shape_gain(double decibels) {
  return static_cast<float>(std::pow(10.0, decibels / 20.0));
}

bool sound_shape_active(const SoundShape& shape) {
  return shape.gain != 1.0f || shape.stereo != 1.0f || shape.mono || shape.fade_frames > 0;
}

void sound_shape_apply(const SoundShape& shape, float* mix, int32_t frames, int64_t at) {
  const int64_t fade_from = shape.length - shape.fade_frames;
  for (int32_t i = 0; i < frames; ++i) {
    float l = mix[2 * i] * shape.gain;
    float r = mix[2 * i + 1] * shape.gain;
    if (shape.stereo != 1.0f) {
      const float mid = (l + r) * 0.5f;
      const float side = (l - r) * 0.5f * shape.stereo;
      l = mid + side;
      r = mid - side;
    }
    if (shape.mono) l = r = (l + r) * 0.5f;
    const int64_t frame = at + i;
    if (shape.fade_frames > 0 && frame >= fade_from) {
      // A fade longer than the play starts part-way down: length 50 with fade_frames 100 gives
      // frame 0 a level of 0.5. Without the max, frames past the length would come back inverted.
      const float level = static_cast<float>(std::max<int64_t>(shape.length - frame, 0)) /
                          static_cast<float>(shape.fade_frames);
      l *= level;
      r *= level;
    }
    mix[2 * i] = l;
    mix[2 * i + 1] = r;
  }
}
