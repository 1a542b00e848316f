// The output device as playback start and stop keep it, for the poll of the render thread
// and the host; only the stream's own files use it.
#pragma once

#include <cstdint>

struct WaveOut;

// The open device; null when none is open.
extern WaveOut* wave_out;
// Set while playback runs without a render thread: the host polls through audio_poll.
extern bool host_polls;
