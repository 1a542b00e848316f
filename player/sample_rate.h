#pragma once

#include <cstdint>

// The output sample rate, shared by the sequencer, the voice update and the stream.
inline constexpr int32_t sample_rate = 44100;
