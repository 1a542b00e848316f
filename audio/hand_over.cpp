#include "audio/hand_over.h"

std::atomic<bool> stop_requested{false};
std::atomic<bool> render_busy{false};
std::atomic<bool> render_finished{true};
