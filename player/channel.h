// The playback state of one song channel.
#pragma once

#include <cstdint>

struct Voice;

// A memory field keeps the last non-zero parameter of its effect.
struct Channel {
  uint8_t note;          // 0-based: cell note - 1
  uint8_t update_flags;  // what update_voice carries into the voice this tick
  Voice* voice;          // voice c, or its twin c + 32
  int32_t period;
  int32_t volume;         // normally 0..64
  int32_t panning;        // normally 0..255
  int32_t volume_offset;  // tremolo or tremor, this tick only
  int32_t period_offset;  // vibrato, arpeggio and auto-vibrato, this tick only
  int32_t vol_env_tick;
  int32_t vol_env_point;   // point awaited next
  int32_t vol_env_value;   // 16 fraction bits
  int32_t vol_env_volume;  // 0..64
  int32_t vol_env_step;    // 16 fraction bits per tick
  uint8_t vol_env_done;
  int32_t pan_env_tick;
  int32_t pan_env_point;
  int32_t pan_env_value;
  int32_t pan_env_panning;  // 0..64, 32 centre
  int32_t pan_env_step;
  uint8_t pan_env_done;
  int32_t fadeout_volume;  // 65536 after a note reset, falls after key-off
  int32_t autovib_pos;     // 0..255
  int32_t autovib_sweep;   // ticks since the note reset, up to vibrato_sweep
  uint8_t key_released;
  uint8_t instrument;  // 0-based: cell instrument - 1
  uint8_t real_note;   // note + relative_note, modulo 256
  int32_t note_period;
  uint8_t last_effect;
  int32_t offset_memory;
  uint8_t porta_down_memory;
  uint8_t porta_up_memory;
  uint8_t xfine_down_memory;
  uint8_t xfine_up_memory;
  uint8_t volume_slide_memory;  // shared by 5, 6 and A
  uint8_t panning_slide_memory;
  uint8_t retrig_volume_code;
  uint8_t retrig_interval;
  int32_t porta_target;
  uint8_t porta_speed;
  int8_t vibrato_pos;  // -32..31
  uint8_t vibrato_speed;
  uint8_t vibrato_depth;
  int8_t tremolo_pos;  // -32..31
  uint8_t tremolo_speed;
  uint8_t tremolo_depth;
  uint8_t tremor_count;
  uint8_t tremor_on;   // audible ticks
  uint8_t tremor_off;  // muted ticks
  int32_t loop_row;
  int32_t loop_count;
  uint8_t wave_control;  // low nibble vibrato, high nibble tremolo; 4 or more keeps the phase
  uint8_t fine_volume_slide_memory;
  uint8_t fine_porta_up_memory;
  uint8_t fine_porta_down_memory;
};

// update_flags bits.
inline constexpr uint8_t pitch_changed = 0x01;
inline constexpr uint8_t volume_changed = 0x02;
inline constexpr uint8_t panning_changed = 0x04;
inline constexpr uint8_t trigger = 0x08;
inline constexpr uint8_t offset_past_end = 0x20;

inline constexpr int max_channels = 32;

// Channel c plays song channel c.
extern Channel channels[max_channels];

// Zero-fills the first `count` channels and puts channel c on voice c.
void channels_reset(int32_t count);
