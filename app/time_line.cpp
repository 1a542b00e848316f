#include "app/time_line.h"

#include <algorithm>
#include <cmath>

namespace {

// The flash of a beat or an onset fades over the first quarter of the span that follows it.
float faded_level(float fraction) {
  return static_cast<float>(static_cast<double>(fraction) * 4.0);
}

// The first range that does not end before the beat; past the last, the last one runs on.
const TimeLineRange& range_of(const TimeLine& line, int32_t beat) {
  const TimeLineRange* end = line.ranges + line.range_count;
  const TimeLineRange* range = std::lower_bound(
      line.ranges, end, beat, [](const TimeLineRange& r, int32_t b) { return r.last_beat < b; });
  return range == end ? end[-1] : *range;
}

}  // namespace

BeatPosition beat_position(const TimeLine& line, uint32_t song_time_ms) {
  int32_t first = 0;
  double since = static_cast<double>(song_time_ms);
  if (line.beat_start_count > 0) {
    const uint32_t* starts = line.beat_starts_ms;
    const uint32_t* end = starts + line.beat_start_count;
    const uint32_t* after = std::upper_bound(starts, end, song_time_ms);
    const int32_t beat = static_cast<int32_t>(after - starts) - 1;
    since = static_cast<double>(song_time_ms - after[-1]);
    if (after != end) {
      // Below 1 in float too: a beat is far shorter than 2^24 ms.
      const float fraction = static_cast<float>(since / static_cast<double>(*after - after[-1]));
      return {beat, std::min(fraction, 0x1.fffffep-1f)};
    }
    first = beat;
  }
  const double q = since / line.beat_length_ms;
  const double beat = std::floor(q);
  return {first + static_cast<int32_t>(beat), static_cast<float>(q - beat)};
}

float time_line_fade_level(const TimeLine& line, uint32_t song_time_ms) {
  if (!(line.fade_ms > 0.0)) return 1.0f;
  const double left = line.end_ms - static_cast<double>(song_time_ms);
  if (left <= 0.0) return 0.0f;
  if (left >= line.fade_ms) return 1.0f;
  return static_cast<float>(left / line.fade_ms);
}

int32_t time_line_image(const TimeLine& line, int32_t beat) {
  const TimeLineRange& range = range_of(line, beat);
  const int32_t step = beat > range.first_beat ? beat - range.first_beat : 0;
  return range.images[step % range.image_count];
}

float flash_level(const TimeLine& line, uint32_t song_time_ms, BeatPosition position) {
  if (line.flash_kind == flash_every_beat) {
    return faded_level(position.beat > line.last_flash_beat ? 1.0f : position.fraction);
  }
  if (line.flash_kind == flash_onsets) {
    const uint32_t* end = line.onsets_ms + line.onset_count;
    const uint32_t* after = std::upper_bound(line.onsets_ms, end, song_time_ms);
    if (after != line.onsets_ms) {
      const double since = static_cast<double>(song_time_ms - after[-1]) / line.beat_length_ms;
      if (since < 1.0) return faded_level(static_cast<float>(since));
    }
  }
  return faded_level(1.0f);
}

double beat_start_ms(const TimeLine& line, int32_t beat) {
  int32_t first = 0;
  double start = 0.0;
  if (line.beat_start_count > 0) {
    if (beat < line.beat_start_count) return line.beat_starts_ms[beat];
    first = line.beat_start_count - 1;
    start = line.beat_starts_ms[first];
  }
  return start + static_cast<double>(beat - first) * line.beat_length_ms;
}

FrameChoice frame_choice(const TimeLine& line, uint32_t song_time_ms) {
  const BeatPosition position = beat_position(line, song_time_ms);
  FrameChoice choice{time_line_image(line, position.beat),
                     flash_level(line, song_time_ms, position),
                     time_line_fade_level(line, song_time_ms)};
  const TimeLineRange& range = range_of(line, position.beat);
  if (range.crossfade_ms > 0.0 && range.first_beat > 0) {
    const double since = static_cast<double>(song_time_ms) - beat_start_ms(line, range.first_beat);
    if (since >= 0.0 && since < range.crossfade_ms) {
      choice.previous_image = time_line_image(line, range.first_beat - 1);
      choice.crossfade_level = static_cast<float>(since / range.crossfade_ms);
    }
  }
  return choice;
}

bool time_line_crossfades(const TimeLine& line) {
  for (int32_t i = 0; i < line.range_count; ++i) {
    if (line.ranges[i].crossfade_ms > 0.0) return true;
  }
  return false;
}

bool time_line_finished(const TimeLine& line, uint32_t song_time_ms) {
  return static_cast<double>(song_time_ms) >= line.end_ms;
}

BeatPosition beat_position(uint32_t song_time_ms) {
  return beat_position(afterimage_time_line, song_time_ms);
}

int32_t time_line_image(int32_t beat) { return time_line_image(afterimage_time_line, beat); }

float flash_level(BeatPosition position) { return flash_level(afterimage_time_line, 0, position); }

FrameChoice frame_choice(uint32_t song_time_ms) {
  return frame_choice(afterimage_time_line, song_time_ms);
}

bool time_line_finished(uint32_t song_time_ms) {
  return time_line_finished(afterimage_time_line, song_time_ms);
}
