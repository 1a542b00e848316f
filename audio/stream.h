// The audio stream: start and stop of playback, and the hand-over flags.
#pragma once

#include <atomic>

struct Song;

// Set by the render thread while it renders a chunk.
extern std::atomic<bool> render_busy;

// Ends playback, if any, and releases what it holds. Always true.
bool audio_stop();
