// Mixes the sounding voices into a block of float stereo frames.
#pragma once

#include <cstdint>

// Adds the next frame_count frames of voices 0..63 into out (2 x frame_count floats,
// left then right) and advances them. Nothing happens for frame_count <= 0.
void mix_voices(int32_t frame_count, float* out);
