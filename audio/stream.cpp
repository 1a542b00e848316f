#include "audio/stream.h"

std::atomic<bool> render_busy{false};

bool audio_stop() { return true; }
