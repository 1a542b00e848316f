// The mixer's frame loops one by one, for the tests and the benchmark only.
#pragma once

#include <cstdint>

#include "audio/mixer.h"

// plain: frame by frame, as the arithmetic is written down. portable: four frames at a time in
// the compiler's own vector types, for any target. sse2, avx2: four frames at a time, avx512:
// eight, with x86 intrinsics, in builds for x86 that keep them (DEMO_MIXER_X86). mix_voices
// uses avx512 where the processor has it, else avx2, else sse2; in builds without them, portable
// from clang for native targets and plain elsewhere (g++, WebAssembly). All give the same bytes.
enum class MixerLoops { plain, portable, sse2, avx2, avx512 };

// False for loops the build leaves out or the processor lacks.
bool mixer_loops_available(MixerLoops loops);

// mix_voices_tapped with the given frame loops; does nothing with loops that are not available.
void mix_voices_with(MixerLoops loops, int32_t frame_count, float* out,
                     const MixerTaps* taps = nullptr);
