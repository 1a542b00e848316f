#include "tools/xm-play/status.h"

namespace {

constexpr int32_t wide_meters_up_to = 12;

}  // namespace

std::string status_meters(const uint8_t* levels, int32_t channel_count, uint32_t muted,
                          bool paused) {
  const int width = channel_count <= wide_meters_up_to ? 3 : 1;
  std::string text;
  for (int32_t c = 0; c < channel_count; ++c) {
    text += c == 0 ? "  " : width > 1 ? " " : "";
    if ((muted >> c & 1) != 0) {
      text += std::string(static_cast<size_t>(width - 1), ' ') + "m";
      continue;
    }
    // Half steps: '-' for the half, '=' for a whole.
    const int halves = (levels[c] * width * 2 + 254) / 255;
    for (int i = 0; i < width; ++i) {
      const int left = halves - 2 * i;
      text += left >= 2 ? '=' : left == 1 ? '-' : '.';
    }
  }
  if (paused) text += "  paused";
  return text;
}
