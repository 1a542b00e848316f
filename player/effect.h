// Effect numbers as the XM file stores them.
#pragma once

#include <cstdint>

enum : uint8_t {
  effect_arpeggio = 0x0,
  effect_porta_up = 0x1,
  effect_porta_down = 0x2,
  effect_tone_porta = 0x3,
  effect_vibrato = 0x4,
  effect_tone_porta_volume_slide = 0x5,
  effect_vibrato_volume_slide = 0x6,
  effect_tremolo = 0x7,
  effect_set_panning = 0x8,
  effect_sample_offset = 0x9,
  effect_volume_slide = 0xA,
  effect_position_jump = 0xB,
  effect_set_volume = 0xC,
  effect_pattern_break = 0xD,
  effect_extended = 0xE,
  effect_speed = 0xF,
  effect_set_global_volume = 16,      // G
  effect_global_volume_slide = 17,    // H
  effect_key_off = 20,                // K
  effect_set_envelope_position = 21,  // L
  effect_panning_slide = 25,          // P
  effect_multi_retrig = 27,           // R
  effect_tremor = 29,                 // T
  effect_extra_fine_porta = 33,       // X
};

// E sub-commands, the high nibble of an E effect's parameter.
enum : uint8_t {
  extended_fine_porta_up = 0x1,
  extended_fine_porta_down = 0x2,
  extended_vibrato_waveform = 0x4,
  extended_set_finetune = 0x5,
  extended_pattern_loop = 0x6,
  extended_tremolo_waveform = 0x7,
  extended_coarse_panning = 0x8,
  extended_retrigger = 0x9,
  extended_fine_volume_up = 0xA,
  extended_fine_volume_down = 0xB,
  extended_note_cut = 0xC,
  extended_note_delay = 0xD,
  extended_pattern_delay = 0xE,
};
