// The frame-by-frame form of the mixer, for the tests and the benchmark only.
#pragma once

#include <cstdint>

// Does what mix_voices does, with the same passes, but mixes every frame with one plain
// loop. Its output and voice records equal those of mix_voices bit for bit.
void mix_voices_reference(int32_t frame_count, float* out);
