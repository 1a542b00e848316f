// Mixes the sounding voices into a block of float stereo frames.
#pragma once

#include <atomic>
#include <cstdint>

// Adds the next frame_count frames of voices 0..63 into out (2 x frame_count floats,
// left then right) and advances them. Nothing happens for frame_count <= 0.
void mix_voices(int32_t frame_count, float* out);

// Song channels whose voices are not heard: bit c mutes channel c (voices c and c + 32). A
// muted voice plays on unheard, its position, loops and gain ramps moving as if heard, so
// that what the others add is exactly what they add without it, and unmuting finds it where
// it would be. Read once per mix_voices call, by the thread that renders.
extern std::atomic<uint32_t> mixer_muted_channels;
