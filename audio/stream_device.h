// The output device as playback start and stop keep it, for the poll of the render thread
// and the host; only the stream's own files use it.
#pragma once

#include <cstdint>

struct OrderStart;
struct WaveOut;

// The open device; null when none is open.
extern WaveOut* wave_out;
// Set while playback runs without a render thread: the host polls through audio_poll.
extern bool host_polls;

// Where playback starts (audio/stream_start.h): order 0 and no table unless set.
extern int32_t stream_start_order;
extern const OrderStart* stream_start_table;
// Renders chunks silently until the song time reaches stream_set_start_time's, then sets
// write_chunk back to 0: before the buffer is filled.
void stream_skip_to_start_time();

// All voices silent, each at its index with a step of 1.0.
void voices_reset();
// Steering's state for a new playback: not paused, no chunk rendered, no request waiting.
void steering_reset();
