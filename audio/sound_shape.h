// What the tools' sound options do to the mixed sound before its 16-bit conversion: a gain,
// the stereo separation, a mix-down to one channel, and a fade at the end. Plain float steps on
// the mixer's interleaved stereo frames (in 16-bit units), in this order:
//   gain:   l *= g, r *= g, with g = (float)10^(dB / 20)
//   stereo: mid = (l + r) * 0.5f, side = (l - r) * 0.5f * (percent / 100.0f);
//           l = mid + side, r = mid - side (100 % leaves the sound as it is, 0 % is mono)
//   mono:   l = r = (l + r) * 0.5f (a file then takes l, a device plays both)
//   fade:   over the last fade_frames of the length, each frame times
//           (float)(length - frame) / fade_frames, from 1 down to 1 / fade_frames at the last;
//           a frame at or past the length is silent (a device plays on until it is stopped)
// The stream applies the shape it is given (sound_shape, audio/stream.h) to every chunk; a tool
// applies it to sound of its own, such as stems, with the same call.
#pragma once

#include <cstdint>

struct SoundShape {
  float gain = 1.0f;    // the factor: sound_shape_gain of the decibels
  float stereo = 1.0f;  // the side's factor: the percentage / 100
  bool mono = false;    // one channel, the mean of both
  int64_t length = 0;   // the frames played in all
  int64_t fade_frames = 0;
};

// The factor of a gain in decibels: (float)10^(dB / 20).
float sound_shape_gain(double decibels);

// Whether the shape changes anything: without it the mixer's frames are converted as they are.
bool sound_shape_active(const SoundShape& shape);

// Shapes `frames` interleaved stereo frames in place; the first is frame `at` of the play.
// Allocates nothing.
void sound_shape_apply(const SoundShape& shape, float* mix, int32_t frames, int64_t at);
