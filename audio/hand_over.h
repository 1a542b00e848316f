// The hand-over at stop between the render thread and the rest, without a lock. song_free
// waits for render_busy too, through the stop the stream installs for it (audio/stream.cpp).
#pragma once

#include <atomic>

// stop_requested: set by audio_stop, cleared by audio_start just before it makes the thread.
// render_busy: set by the render thread while it renders a chunk. render_finished: cleared
// by the render thread when it begins, set when it ends, and set while no thread has run.
extern std::atomic<bool> stop_requested;
extern std::atomic<bool> render_busy;
extern std::atomic<bool> render_finished;
