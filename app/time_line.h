// The slideshow's time line: which image is on screen, how far its flash has faded and how
// far the end's fade has gone, as pure functions of the song time and a TimeLine record. The record
// is plain data: the demo's own (afterimage_time_line) or a kit's, linked in or read by the capture
// tool.
#pragma once

#include <cstdint>

// The demo's own time line, which afterimage_time_line holds as data.
// A beat lasts 1000/3 ms whatever the module's tempo; the time line is set against it.
inline constexpr double beat_length_ms = 1000.0 / 3.0;
// From this beat on the images no longer flash.
inline constexpr int32_t last_flash_beat = 154;
// The song time at which the run ends: the start of beat 174.
inline constexpr double demo_end_ms = 58000.0;

// A range of beats and the images it cycles through, one per beat from its first beat.
struct TimeLineRange {
  int32_t first_beat;
  int32_t last_beat;  // time_line_open_end: up to the end of the run
  const int32_t* images;
  int32_t image_count;  // at least 1
  // The range's first picture cross-fades in from the picture before it over this much song
  // time from the range's first beat; 0 (and always in the first range) for a cut.
  double crossfade_ms = 0.0;
};
inline constexpr int32_t time_line_open_end = INT32_MAX;

enum FlashKind : int32_t {
  flash_none = 0,        // the images never flash
  flash_every_beat = 1,  // a flash at the start of every beat up to last_flash_beat
  flash_onsets = 2,      // a flash at each song time of onsets_ms
};

struct TimeLine {
  double beat_length_ms;  // above 0
  // Sorted, contiguous from beat 0; the last one runs on past its last beat if need be.
  const TimeLineRange* ranges;
  int32_t range_count;  // at least 1
  int32_t flash_kind;   // a FlashKind
  int32_t last_flash_beat;
  const uint32_t* onsets_ms;  // ascending song times
  int32_t onset_count;
  double end_ms;  // the song time at which the run ends
  // A kit whose times are the viewer's clock: the song time at which each beat starts,
  // ascending from beat 0 at 0 (two are equal where a beat is shorter than a chunk), as the
  // kit tools resolved them; past the last, beats of beat_length_ms run on. Null: every beat
  // lasts beat_length_ms.
  const uint32_t* beat_starts_ms = nullptr;
  int32_t beat_start_count = 0;
  // The picture fades to black and the sound to silence over this much song time before
  // end_ms; 0 for a hard cut.
  double fade_ms = 0.0;
};

extern const TimeLine afterimage_time_line;

struct BeatPosition {
  int32_t beat;    // (3 x song time) div 1000 for every song time below 2^22 ms, at 1000/3 ms
  float fraction;  // how far into the beat, 0 <= fraction < 1
};

// What one frame shows.
struct FrameChoice {
  int32_t image_index;      // an index into the shown images
  float flash_level;        // 0: the image's colour inverse, 1 and above: the plain image
  float fade_level = 1.0f;  // 1: the picture as it is, 0: black; falls over the end's fade
  // Within a cross-fade: the picture it comes from, and how far it has gone (0: that picture
  // alone, towards 1: image_index alone). -1 and 1 otherwise.
  int32_t previous_image = -1;
  float crossfade_level = 1.0f;
};

BeatPosition beat_position(const TimeLine& line, uint32_t song_time_ms);
// How much of the picture and the sound is left at the song time: 1 up to the fade, then
// falling linearly to 0 at end_ms, and 0 after it; always 1 without a fade.
float time_line_fade_level(const TimeLine& line, uint32_t song_time_ms);
int32_t time_line_image(const TimeLine& line, int32_t beat);
// The song time at which the beat starts.
double beat_start_ms(const TimeLine& line, int32_t beat);
// 4 x how far into the flash's beat-long span the song time is, so that each flash fades out
// over a quarter of a beat; 4 where no flash is under way.
float flash_level(const TimeLine& line, uint32_t song_time_ms, BeatPosition position);
FrameChoice frame_choice(const TimeLine& line, uint32_t song_time_ms);
// Whether a range of the time line cross-fades from the picture before it.
bool time_line_crossfades(const TimeLine& line);
// True once the song time has reached the end of the run.
bool time_line_finished(const TimeLine& line, uint32_t song_time_ms);

// The same for the demo's own time line.
BeatPosition beat_position(uint32_t song_time_ms);
// Image 2 is never chosen.
int32_t time_line_image(int32_t beat);
float flash_level(BeatPosition position);
FrameChoice frame_choice(uint32_t song_time_ms);
bool time_line_finished(uint32_t song_time_ms);
