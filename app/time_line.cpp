#include "app/time_line.h"

#include <cmath>

BeatPosition beat_position(uint32_t song_time_ms) {
  const double q = static_cast<double>(song_time_ms) / beat_length_ms;
  const double beat = std::floor(q);
  return {static_cast<int32_t>(beat), static_cast<float>(q - beat)};
}

int32_t time_line_image(int32_t beat) {
  const bool even = beat % 2 == 0;
  // The two runs of 9 and 10 alternate every two beats, so they follow the halved beat.
  const bool half_even = (beat / 2) % 2 == 0;
  if (beat <= 20) return even ? 0 : 1;
  if (beat <= 26) return beat - 18;
  if (beat <= 30) return 8;
  if (beat <= 35) return 11;
  if (beat <= 38) return 12;
  if (beat <= 44) return even ? 13 : 14;
  if (beat <= 60) return even ? 15 : 16;
  if (beat <= 76) return even ? 17 : 18;
  if (beat <= 107) return half_even ? 9 : 10;
  if (beat <= 115) return even ? 15 : 16;
  if (beat <= 122) return even ? 19 : 20;
  if (beat <= 136) return half_even ? 10 : 9;
  if (beat <= last_flash_beat) return even ? 10 : 9;
  if (beat <= 160) return 21;
  return 22;
}

float flash_level(BeatPosition position) {
  const float fraction = position.beat > last_flash_beat ? 1.0f : position.fraction;
  return static_cast<float>(static_cast<double>(fraction) * 4.0);
}

FrameChoice frame_choice(uint32_t song_time_ms) {
  const BeatPosition position = beat_position(song_time_ms);
  return {time_line_image(position.beat), flash_level(position)};
}

bool time_line_finished(uint32_t song_time_ms) {
  return static_cast<double>(song_time_ms) >= demo_end_ms;
}
