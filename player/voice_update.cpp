#include "player/voice_update.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "player/channel.h"
#include "player/sample_rate.h"
#include "player/song.h"
#include "player/voice.h"

namespace {

constexpr int64_t int32_min = std::numeric_limits<int32_t>::min();
constexpr int64_t int32_max = std::numeric_limits<int32_t>::max();

// 255 / 2^35: turns the product of the four volumes (at most 2^34) into 0..127.
constexpr double volume_scale = 7.4214767664670944e-09;
static_assert(volume_scale == 255.0 / 34359738368.0);

// The Amiga clock constant over which the period divides; 400 less than 8363 x 1712, so
// note 48 plays at 8362 Hz in this table.
constexpr int64_t amiga_clock = 14317056;
// A PAL Amiga's: four times its 3,546,894.6 Hz, truncated. MODs were made on these and tuned
// by ear there; at the clock above they would sound 16 cents sharp.
constexpr int64_t pal_amiga_clock = 14187578;
constexpr int32_t min_frequency = 100;

int32_t saturate(int64_t value) {
  if (value < int32_min) return static_cast<int32_t>(int32_min);
  if (value > int32_max) return static_cast<int32_t>(int32_max);
  return static_cast<int32_t>(value);
}

// Truncates toward zero like a plain conversion, but saturates where the conversion would be
// undefined (out of range, infinite); NaN, which no caller produces, gives 0.
int32_t truncate_saturating(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(int32_min)) return static_cast<int32_t>(int32_min);
  if (value >= static_cast<double>(int32_max)) return static_cast<int32_t>(int32_max);
  return static_cast<int32_t>(value);
}

// The Amiga period of note k before finetune, from the formula rather than a table and
// truncated to a whole period, so several notes lie one period off the classic hand-tuned
// table (807 for its 808, 679 for its 678). The note is 64-bit so that the neighbours of any
// int32 note stay representable; notes far below 0 saturate at the int32 maximum.
int64_t amiga_note_period(int64_t k) {
  const double exponent = (132.0 - static_cast<double>(k)) / 12.0;
  return truncate_saturating(std::pow(2.0, exponent) * 13.375);
}

// Signed target gain: the volume's share on one side, truncated toward zero.
int32_t gain(int64_t volume, int64_t share) { return saturate(volume * share / 255); }

void set_volume(const Channel& ch, const Song& song, Voice& v) {
  // Each product is rounded to single precision; that rounding is part of the result.
  const float a = static_cast<float>(static_cast<int64_t>(ch.volume) + ch.volume_offset) *
                  static_cast<float>(ch.vol_env_volume);
  const float b = a * static_cast<float>(ch.fadeout_volume);
  const float c = b * static_cast<float>(song.playback.global_volume);
  const double d = static_cast<double>(c) * volume_scale;
  const int32_t volume = truncate_saturating(d);
  const int64_t p = v.panning;
  v.volume_left = gain(volume, 255 - p);
  v.volume_right = gain(volume, p);
  v.volume = volume;
}

void set_panning(const Channel& ch, Voice& v) {
  const int64_t centre_distance = ch.panning - int64_t{128};
  const int64_t swing = 128 - (centre_distance < 0 ? -centre_distance : centre_distance);
  int64_t p = ch.panning + (ch.pan_env_panning - int64_t{32}) * swing / 32;
  if (p < 0) p = 0;
  if (p > 255) p = 255;
  v.volume_left = gain(v.volume, 255 - p);
  v.panning = static_cast<int32_t>(p);
  v.volume_right = gain(v.volume, p);
}

// The playback rate in Hz. In the linear table the exponent is 4608 - period + period_offset:
// the offset raises the pitch there, while in the Amiga table it adds to the period and lowers
// it. The Amiga sum is never 0 here; the caller has dropped the pitch update for it.
int32_t frequency(const Channel& ch, const Song& song) {
  if (song.flags & flag_linear_frequencies) {
    const int64_t exponent = 4608 - int64_t{ch.period} + ch.period_offset;
    return truncate_saturating(8363.0 * std::pow(2.0, static_cast<double>(exponent) / 768.0));
  }
  const int64_t clock = song.protracker ? pal_amiga_clock : amiga_clock;
  return static_cast<int32_t>(clock / (int64_t{ch.period} + ch.period_offset));
}

// Hz into the voice's 32.32 step per output frame, rounded down.
uint64_t step_for(int32_t hz) {
  const uint64_t rate = static_cast<uint64_t>(sample_rate);
  const uint64_t g = static_cast<uint64_t>(hz < min_frequency ? min_frequency : hz);
  return (g / rate) << 32 | ((g % rate) << 32) / rate;
}

// The voice 32 places away: the other half of the channel's pair. -1 when that number lies
// outside the mixed voices, which only a corrupt index gives; the note then restarts in place
// rather than writing outside the table.
int32_t twin_of(const Voice& v) {
  const int32_t twin = v.index < twin_distance ? v.index + twin_distance : v.index - twin_distance;
  return twin >= 0 && twin < mixed_voice_count ? twin : -1;
}

void start_note(Channel& ch, const Sample* sample) {
  Voice* v = ch.voice;
  if (v->sample != nullptr) {
    const int32_t twin = twin_of(*v);
    if (twin >= 0) {
      // The old note plays on with zero targets so that the mixer ramps it out instead of
      // cutting it; the new one takes over everything else, start offset included.
      Voice& next = voices[twin];
      next = *v;
      next.index = twin;
      v->volume = 0;
      v->volume_left = 0;
      v->volume_right = 0;
      ch.voice = &next;
      v = &next;
    }
  }
  v->sample = sample;
  const uint64_t loop_end =
      sample ? uint64_t{sample->loop_start} + sample->loop_length : uint64_t{0};
  if (v->start_offset >= loop_end) v->start_offset = 0;
  v->position_int = v->start_offset;
  v->position_frac = 0;
  v->direction = 1;
  v->start_offset = 0;
  // From silence: the mixer ramps up to the targets.
  v->current_left = 0;
  v->current_right = 0;
  v->ramp_frames_left = 0;
}

}  // namespace

int32_t amiga_period(int8_t finetune, int32_t note) {
  const int64_t p0 = amiga_note_period(note);
  int64_t result;
  if (finetune < 0 && note != 0) {
    const int64_t p1 = amiga_note_period(int64_t{note} - 1);
    result = p0 + (-finetune) * (p1 - p0) / 128;
  } else {
    // Note 0 has no lower neighbour: a negative finetune pushes away from note 1 instead.
    const int64_t p1 = amiga_note_period(int64_t{note} + 1);
    result = p0 - finetune * (p0 - p1) / 128;
  }
  return saturate(result);
}

int32_t note_period(const Song* song, int32_t real_note, int8_t finetune) {
  if (song->flags & flag_linear_frequencies) {
    return saturate(7680 - int64_t{real_note} * 64 - finetune / 2);
  }
  return amiga_period(finetune, real_note);
}

void update_voice(Channel* channel, const Sample* sample, const Song* song) {
  Channel& ch = *channel;
  // Exact: the int32 sum of two int32 fields may not wrap.
  if (int64_t{ch.period} + ch.period_offset == 0)
    ch.update_flags &= static_cast<uint8_t>(~pitch_changed);
  const uint8_t flags = ch.update_flags;
  if (flags & trigger) start_note(ch, sample);
  Voice& v = *ch.voice;
  // With both bits the volume step splits by the old panning; the panning step then redoes it.
  if (flags & volume_changed) set_volume(ch, *song, v);
  if (flags & panning_changed) set_panning(ch, v);
  if (flags & pitch_changed) v.step = step_for(frequency(ch, *song));
  if (flags & offset_past_end) {
    v.position_int = 0;
    v.position_frac = 0;
    v.start_offset = 0;
  }
}
