#include "player/effect_step.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "player/channel.h"
#include "player/song.h"

namespace {

constexpr int32_t protracker_highest_period = 113 * 4;
constexpr int32_t protracker_lowest_period = 856 * 4;

// 3.141592 is what the waveforms were tuned with; exact pi would move the peaks.
constexpr double effect_pi = 3.141592;
constexpr double auto_vibrato_pi = 3.141592025756836;  // 3.141592 as a float

int32_t waveform_amplitude(int waveform, int8_t phase) {
  switch (waveform) {
    case 0:
      return static_cast<int32_t>(std::fabs(std::sin(phase * 2 * effect_pi * 0.015625)) * 256);
    case 1: {
      const int32_t ramp = (phase * 8) & 0xFF;
      return phase >= 0 ? ramp : 255 - ramp;
    }
    default: return 255;
  }
}

int vibrato_waveform(const Channel* ch) { return ch->wave_control & 3; }

// Tremolo waveform 3 is a sine, unlike the vibrato's.
int tremolo_waveform(const Channel* ch) {
  const int waveform = (ch->wave_control >> 4) & 3;
  return waveform == 3 ? 0 : waveform;
}

int8_t advance_phase(int8_t phase, uint8_t speed) {
  int32_t next = phase + speed;
  if (next > 31) next -= 64;
  return static_cast<int8_t>(next);
}

}  // namespace

void vibrato_offset(Channel* ch) {
  const int32_t a = waveform_amplitude(vibrato_waveform(ch), ch->vibrato_pos);
  // Cleared to a multiple of 4: the vibrato moves the period in steps of a sixteenth of a
  // semitone (linear table), so shallow depths sound as coarse as the songs were made with.
  const int32_t o = ((a * ch->vibrato_depth) >> 5) & ~3;
  ch->period_offset = ch->vibrato_pos >= 0 ? -o : o;
  ch->update_flags |= pitch_changed;
}

void vibrato_step(Channel* ch) {
  vibrato_offset(ch);
  ch->vibrato_pos = advance_phase(ch->vibrato_pos, ch->vibrato_speed);
}

void tremolo_step(Channel* ch) {
  int32_t v = (waveform_amplitude(tremolo_waveform(ch), ch->tremolo_pos) * ch->tremolo_depth) >> 6;
  if (ch->tremolo_pos >= 0) {
    if (ch->volume + v > 64) v = 64 - ch->volume;
    ch->volume_offset = v;
  } else {
    if (ch->volume - v < 0) v = ch->volume;
    ch->volume_offset = -v;
  }
  ch->tremolo_pos = advance_phase(ch->tremolo_pos, ch->tremolo_speed);
  ch->update_flags |= volume_changed;
}

void tone_portamento_step(Channel* ch) {
  const int32_t speed = ch->porta_speed * 4;
  if (ch->period < ch->porta_target) {
    ch->period = std::min(ch->period + speed, ch->porta_target);
  } else if (ch->period > ch->porta_target) {
    ch->period = std::max(ch->period - speed, ch->porta_target);
  }
  ch->update_flags |= pitch_changed;
}

void tremor_step(Channel* ch) {
  if (ch->tremor_count >= ch->tremor_on) ch->volume_offset = -ch->volume;
  ++ch->tremor_count;
  if (ch->tremor_count >= ch->tremor_on + ch->tremor_off) ch->tremor_count = 0;
  ch->update_flags |= volume_changed;
}

void auto_vibrato_step(Channel* ch, const Instrument* instrument) {
  const int32_t p = ch->autovib_pos;
  int32_t a = 0;
  switch (instrument->vibrato_type) {
    case 0: a = static_cast<int32_t>(std::sin(p * 2 * auto_vibrato_pi * 0.00390625) * 64); break;
    case 1: a = p < 128 ? 64 : -64; break;
    case 2: a = (128 - ((p + 128) % 256)) >> 1; break;
    case 3: a = (128 - ((384 - p) % 256)) >> 1; break;
    default: break;  // no such waveform: the note plays without auto-vibrato
  }
  int32_t v = a * instrument->vibrato_depth;
  if (instrument->vibrato_sweep != 0) v = ch->autovib_sweep * v / instrument->vibrato_sweep;
  ch->period_offset += v >> 6;
  if (ch->autovib_sweep < instrument->vibrato_sweep) ++ch->autovib_sweep;
  ch->autovib_pos += instrument->vibrato_rate;
  if (ch->autovib_pos > 255) ch->autovib_pos -= 256;
  ch->update_flags |= pitch_changed;
}

int32_t period_slid_up(const Song* song, int32_t period, int32_t amount, bool fine) {
  if (song->protracker) return std::max(period - amount, protracker_highest_period);
  return fine ? period - amount : std::max(period - amount, 56);
}

int32_t period_slid_down(const Song* song, int32_t period, int32_t amount) {
  if (song->protracker) return std::min(period + amount, protracker_lowest_period);
  return period + amount;
}
