#include "tools/xm-play/status.h"

#include <cstdio>

#include "tools/common/duration.h"

namespace {

constexpr int32_t wide_meters_up_to = 12;

std::string meters(const StatusLine& s, int width) {
  std::string text;
  for (int32_t c = 0; c < s.channel_count; ++c) {
    text += c == 0 ? "  " : width > 1 ? " " : "";
    if ((s.muted >> c & 1) != 0) {
      text += std::string(static_cast<size_t>(width - 1), ' ') + "m";
      continue;
    }
    // Half steps: '-' for the half, '=' for a whole.
    const int halves = (s.levels[c] * width * 2 + 254) / 255;
    for (int i = 0; i < width; ++i) {
      const int left = halves - 2 * i;
      text += left >= 2 ? '=' : left == 1 ? '-' : '.';
    }
  }
  return text;
}

std::string words(const StatusLine& s, bool short_form) {
  char text[128];
  const std::string time = duration_text_ms(s.time_ms);
  if (short_form) {
    snprintf(text, sizeof text, "%d/%d %d %s", s.order, s.song_length, s.row, time.c_str());
  } else {
    snprintf(text, sizeof text, "order %3d/%d  row %3d  %s", s.order, s.song_length, s.row,
             time.c_str());
  }
  std::string line = text;
  if (s.cursor >= 0) line += (short_form ? " ch" : "  ch ") + std::to_string(s.cursor + 1);
  if (s.paused) line += short_form ? " paused" : "  paused";
  return line;
}

}  // namespace

std::string status_line(const StatusLine& s, int columns) {
  const size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
  const std::string full = words(s, false);
  for (int width : {s.channel_count <= wide_meters_up_to ? 3 : 1, 1}) {
    std::string line = full + meters(s, width);
    if (line.size() <= room) return line;
  }
  if (full.size() <= room) return full;
  const std::string brief = words(s, true);
  return brief.size() <= room ? brief : brief.substr(0, room);
}
