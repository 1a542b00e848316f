// The slideshow's time line: which image is on screen and how far its beat flash has faded,
// as pure functions of the song time.
#pragma once

#include <cstdint>

// A beat lasts 1000/3 ms whatever the module's tempo; the time line is set against it.
inline constexpr double beat_length_ms = 1000.0 / 3.0;
// From this beat on the images no longer flash.
inline constexpr int32_t last_flash_beat = 154;
// The song time at which the run ends: the start of beat 174.
inline constexpr double demo_end_ms = 58000.0;

struct BeatPosition {
  int32_t beat;    // (3 x song time) div 1000 for every song time below 2^22 ms
  float fraction;  // how far into the beat, 0 <= fraction < 1
};

// What one frame shows.
struct FrameChoice {
  int32_t image_index;  // 0..22, an index into image_table
  float flash_level;    // 0: the image's colour inverse, 1 and above: the plain image
};

BeatPosition beat_position(uint32_t song_time_ms);

// The image index for a beat; image 2 is never chosen.
int32_t time_line_image(int32_t beat);

// 4 x the beat fraction, so that the flash fades out in the first quarter of the beat; 4
// from beat 155 on.
float flash_level(BeatPosition position);

FrameChoice frame_choice(uint32_t song_time_ms);

// True once the song time has reached the end of the run.
bool time_line_finished(uint32_t song_time_ms);
