// One mixer voice, and the process-wide voice table: the player writes a channel's voice
// (voice_update.cpp), the mixer above it reads the voice and the Sample it plays.
#pragma once

#include <cstdint>

struct Sample;  // player/song.h

struct Voice {
  int32_t index;          // position in voices
  int32_t volume;         // 0..127 for channel volumes up to 64
  int32_t panning;        // 0..255
  uint32_t start_offset;  // where the next triggered note starts
  const Sample* sample;   // null: silent
  int32_t volume_left;    // target gains; 255 adds a value at full size
  int32_t volume_right;
  uint32_t position_int;     // index into the sample's data
  uint32_t position_frac;    // 2^-32 of a value
  uint64_t step;             // per output frame: 32 whole bits, 32 fraction bits
  int32_t direction;         // 1 forward, anything else backward (the mixer writes 2)
  int32_t ramp_target_left;  // the volume_left the running ramp was set up for
  int32_t ramp_target_right;
  uint32_t current_left;  // gain in use, times 256
  uint32_t current_right;
  float ramp_step_left;  // gain change per frame, full scale 1.0
  float ramp_step_right;
  int32_t ramp_frames_left;  // 0: no ramp runs
};

inline constexpr int voice_count = 256;
// The mixer and the player use the first 64: channel c on voice c or its twin c + 32.
inline constexpr int mixed_voice_count = 64;
inline constexpr int twin_distance = 32;

extern Voice voices[voice_count];
