#include "app/layers.h"

#include <algorithm>

float text_level(const TextLayer& text, uint32_t song_time_ms) {
  const double t = static_cast<double>(song_time_ms);
  if (t < text.start_ms || t >= text.end_ms) return 0.0f;
  if (!(text.fade_ms > 0.0)) return 1.0f;
  const double edge = std::min(t - text.start_ms, text.end_ms - t);
  return edge >= text.fade_ms ? 1.0f : static_cast<float>(edge / text.fade_ms);
}
