// Sample-rate conversion of the tools' float frames through libsoxr at its high quality (a
// passband to 91 % of the lower Nyquist rate, 20-bit stop band), which costs less than
// libsamplerate's fastest sinc converter: xm-render's --samplerate, and Opus, which takes
// 48,000 Hz only.
#pragma once

#include <cstddef>
#include <vector>

struct SoundResampler;

// A converter from in_rate to out_rate of interleaved frames of `channels` floats; null with
// why set when it cannot be made.
SoundResampler* sound_resampler_new(double in_rate, double out_rate, int channels,
                                    const char** why);

// Converts `frames` frames (none: the end of the input, which gives what the converter still
// holds) into out, replacing what it held. False when the converter failed.
bool sound_resampler_run(SoundResampler* resampler, const float* in, size_t frames,
                         std::vector<float>& out);

void sound_resampler_free(SoundResampler* resampler);
