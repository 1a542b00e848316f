// The playback state of one song channel.
#pragma once

#include <cstdint>

struct Voice;

// A memory field keeps the last non-zero parameter of its effect.
struct Channel {
  uint8_t note;          // 0-based: cell note - 1, 0..95; indexes the instrument's note_map
  uint8_t update_flags;  // what update_voice carries into the voice this tick: the bits below
  Voice* voice;          // voice c, or its twin c + 32
  int32_t period;        // linear: 4608 at note 48, 64 per semitone; Amiga: 1712, x2 an octave down
  int32_t volume;        // normally 0..64
  int32_t panning;       // normally 0..255
  int32_t volume_offset;   // tremolo or tremor, this tick only
  int32_t period_offset;   // vibrato, arpeggio and auto-vibrato, this tick only; period units
  int32_t vol_env_tick;    // ticks, compared with the points' x
  int32_t vol_env_point;   // point awaited next
  int32_t vol_env_value;   // 16 fraction bits
  int32_t vol_env_volume;  // 0..64
  int32_t vol_env_step;    // 16 fraction bits per tick
  uint8_t vol_env_done;    // 1 once the last point is reached
  int32_t pan_env_tick;
  int32_t pan_env_point;
  int32_t pan_env_value;    // 16 fraction bits
  int32_t pan_env_panning;  // 0..64, 32 centre
  int32_t pan_env_step;     // 16 fraction bits per tick
  uint8_t pan_env_done;
  int32_t fadeout_volume;  // 0..65536: 65536 after a note reset, falls after key-off
  int32_t autovib_pos;     // 0..255
  int32_t autovib_sweep;   // ticks since the note reset, up to vibrato_sweep
  uint8_t key_released;    // 1 after a key-off, until the next note reset
  uint8_t instrument;      // 0-based: cell instrument - 1
  uint8_t real_note;       // note + relative_note, modulo 256
  int32_t note_period;     // period of the last note read from a cell: the tone-portamento target
  uint8_t last_effect;     // the effect of this channel's cell in the row before
  int32_t offset_memory;   // effect 9, in 256s of sample values
  uint8_t porta_down_memory;  // effects 1 and 2: 4 period units per tick each
  uint8_t porta_up_memory;
  uint8_t xfine_down_memory;  // X2y and X1y: 0..15 period units, once per row
  uint8_t xfine_up_memory;
  uint8_t volume_slide_memory;   // shared by 5, 6 and A
  uint8_t panning_slide_memory;  // effect P
  uint8_t retrig_volume_code;    // x of the last non-zero Rxy, 0..15
  uint8_t retrig_interval;       // y of the last non-zero Rxy, in ticks; 0 never retriggers
  int32_t porta_target;          // period the tone portamento glides to
  uint8_t porta_speed;           // 4 period units per tick each
  int8_t vibrato_pos;            // -32..31
  uint8_t vibrato_speed;         // phase steps per tick, 0..15
  uint8_t vibrato_depth;         // 0..15: 116 period units at 15 and full swing
  int8_t tremolo_pos;            // -32..31
  uint8_t tremolo_speed;         // phase steps per tick, 0..15
  uint8_t tremolo_depth;         // 0..15: 59 volume steps at 15 and full swing
  uint8_t tremor_count;          // ticks into the tremor's on and off cycle
  uint8_t tremor_on;             // audible ticks
  uint8_t tremor_off;            // muted ticks
  int32_t loop_row;              // the row E60 marked
  int32_t loop_count;            // repetitions of the pattern loop still to play
  uint8_t wave_control;  // low nibble vibrato, high nibble tremolo; 4 or more keeps the phase
  uint8_t fine_volume_slide_memory;  // shared by EAy and EBy
  uint8_t fine_porta_up_memory;      // E1y: 4 period units each, once per row
  uint8_t fine_porta_down_memory;    // E2y
};

// update_flags bits, set anew on every tick.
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
