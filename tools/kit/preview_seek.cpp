#include "tools/kit/preview_seek.h"

#include <cmath>
#include <cstdint>

uint32_t preview_beat_start_ms(const TimeLine& line, int32_t beat) {
  if (beat <= 0) return 0;
  // beat_position grows with the song time: a bisection over the run finds the first of the
  // beat however the time line sets its beats. Past the end there is nothing to find (and a
  // beat count far out would not fit its int32).
  uint32_t low = 0;
  uint32_t high = line.end_ms < 2.0e9 ? static_cast<uint32_t>(std::ceil(line.end_ms)) : 2000000000u;
  if (beat_position(line, high).beat < beat) return high;
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    if (beat_position(line, middle).beat < beat) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

int64_t preview_jump_target(const TimeLine& line, uint32_t now_ms, PreviewJump jump,
                            int32_t range) {
  const int32_t beat = beat_position(line, now_ms).beat;
  int64_t target = -1;
  switch (jump) {
    case PreviewJump::beat_back: target = preview_beat_start_ms(line, beat - 1); break;
    case PreviewJump::beat_on: target = preview_beat_start_ms(line, beat + 1); break;
    case PreviewJump::restart: target = 0; break;
    case PreviewJump::range:
      if (range >= 0 && range < line.range_count) {
        target = preview_beat_start_ms(line, line.ranges[range].first_beat);
      }
      break;
  }
  if (target >= 0 && time_line_finished(line, static_cast<uint32_t>(target))) return -1;
  return target;
}
