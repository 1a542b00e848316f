// The mixer's frame loops one by one, for the tests and the benchmark only.
#pragma once

#include <cstdint>

// plain: frame by frame, as the arithmetic is written down. sse2, avx2: four frames at a
// time; mix_voices uses avx2 where the processor has it, else sse2. All give the same bytes.
enum class MixerLoops { plain, sse2, avx2 };

// False for avx2 on a processor without it.
bool mixer_loops_available(MixerLoops loops);

// mix_voices with the given frame loops; does nothing with loops that are not available.
void mix_voices_with(MixerLoops loops, int32_t frame_count, float* out);
