#include "player/tick.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "player/channel.h"
#include "player/effect.h"
#include "player/row.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "player/voice_update.h"

namespace {

// One envelope's points and settings, and the channel fields that walk it.
struct EnvelopeWalk {
  const EnvelopePoint* points;
  int32_t count;
  uint8_t flags;
  int32_t sustain_point, loop_start, loop_end;
  int32_t &tick, &point, &value, &step, &output;
  uint8_t& done;
  uint8_t update_bit;
};

EnvelopeWalk walk_of(Channel* ch, const Instrument* in, Envelope envelope) {
  if (envelope == Envelope::volume) {
    return {in->volume_envelope,
            in->volume_point_count,
            in->volume_envelope_flags,
            in->volume_sustain_point,
            in->volume_loop_start,
            in->volume_loop_end,
            ch->vol_env_tick,
            ch->vol_env_point,
            ch->vol_env_value,
            ch->vol_env_step,
            ch->vol_env_volume,
            ch->vol_env_done,
            volume_changed};
  }
  return {in->panning_envelope,
          in->panning_point_count,
          in->panning_envelope_flags,
          in->panning_sustain_point,
          in->panning_loop_start,
          in->panning_loop_end,
          ch->pan_env_tick,
          ch->pan_env_point,
          ch->pan_env_value,
          ch->pan_env_step,
          ch->pan_env_panning,
          ch->pan_env_done,
          panning_changed};
}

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

void volume_slide(Channel* ch) {
  const uint8_t m = ch->volume_slide_memory;
  if (m >> 4) {
    ch->volume = std::min(ch->volume + (m >> 4), 64);
  } else if (m & 0x0F) {
    ch->volume = std::max(ch->volume - (m & 0x0F), 0);
  }
  ch->update_flags |= volume_changed;
}

void panning_slide(Channel* ch) {
  const uint8_t m = ch->panning_slide_memory;
  if (m >> 4) {
    ch->panning = std::min(ch->panning + (m >> 4), 255);
  } else if (m & 0x0F) {
    ch->panning = std::max(ch->panning - (m & 0x0F), 0);
  }
  ch->update_flags |= panning_changed;
}

void global_volume_slide(Song* song) {
  const uint8_t m = song->global_volume_slide_param;
  if (m >> 4) {
    song->global_volume = std::min(song->global_volume + (m >> 4), 64);
  } else if (m & 0x0F) {
    song->global_volume = std::max(song->global_volume - (m & 0x0F), 0);
  }
}

int32_t retrig_volume(int32_t volume, uint8_t code) {
  switch (code) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: return volume - (1 << (code - 1));
    case 6: return volume * 2 / 3;
    case 7: return volume >> 1;
    case 9:
    case 10:
    case 11:
    case 12:
    case 13: return volume + (1 << (code - 9));
    case 14: return volume * 3 / 2;
    case 15: return volume * 2;
    default: return volume;
  }
}

void multi_retrig(Channel* ch, int32_t tick) {
  if (ch->retrig_interval == 0 || tick % ch->retrig_interval != 0) return;
  if (ch->retrig_volume_code != 0) {
    ch->volume = std::max(std::min(retrig_volume(ch->volume, ch->retrig_volume_code), 64), 0);
    ch->update_flags |= volume_changed;
  }
  ch->update_flags |= trigger;
}

void arpeggio(Channel* ch, const Song* song, const Sample* sample, uint8_t x, uint8_t y) {
  const int32_t t = song->tick_counter % 3;
  if (t != 0) {
    const int32_t s = t == 1 ? x : y;
    if (song->flags & flag_linear_frequencies) {
      ch->period_offset = s * 64;
    } else {
      ch->period_offset = amiga_period(sample->finetune, ch->real_note + s) -
                          amiga_period(sample->finetune, ch->real_note);
    }
  }
  ch->update_flags |= pitch_changed;
}

void extended_tick_effect(Channel* ch, const Song* song, const PatternCell& cell,
                          const Sample* sample) {
  const uint8_t sub = cell.effect_param >> 4;
  const uint8_t y = cell.effect_param & 0x0F;
  const int32_t tick = song->tick_counter;
  switch (sub) {
    case extended_retrigger:
      if (y != 0 && tick % y == 0) ch->update_flags |= trigger | volume_changed | pitch_changed;
      break;
    case extended_note_cut:
      if (tick == y) {
        ch->volume = 0;
        ch->update_flags |= volume_changed;
      }
      break;
    case extended_note_delay:
      if (tick == y) {
        reset_note(ch, sample);
        ch->period = ch->note_period;
        ch->update_flags |= pitch_changed;
        if (cell.volume != 0) apply_volume_column(ch, cell.volume);
        ch->update_flags |= trigger;
      } else {
        // Until the delayed note starts the old one sounds on untouched, and after it
        // starts it keeps what it got on its first tick.
        ch->update_flags &= ~(pitch_changed | volume_changed | panning_changed | trigger);
      }
      break;
    default: break;
  }
}

// The fine slides 8x and 9x act on the row tick only.
void tick_volume_column(Channel* ch, uint8_t v) {
  switch (v >> 4) {
    case 0x6:
    case 0x7:
    case 0xD:
    case 0xE: volume_column_slide(ch, v); break;
    case 0xB:
      ch->vibrato_depth = static_cast<uint8_t>(v & 0x0F);
      vibrato_offset(ch);
      ch->vibrato_pos = advance_phase(ch->vibrato_pos, ch->vibrato_speed);
      break;
    case 0xF: tone_portamento_step(ch); break;
    default: break;
  }
}

void tick_effect(Channel* ch, Song* song, const PatternCell& cell, const Sample* sample) {
  const uint8_t x = cell.effect_param >> 4;
  const uint8_t y = cell.effect_param & 0x0F;
  switch (cell.effect) {
    case effect_arpeggio:
      if (cell.effect_param != 0) arpeggio(ch, song, sample, x, y);
      break;
    case effect_porta_up:
      ch->period = std::max(ch->period - ch->porta_up_memory * 4, 56);
      ch->period_offset = 0;
      ch->update_flags |= pitch_changed;
      break;
    case effect_porta_down:
      ch->period += ch->porta_down_memory * 4;
      ch->period_offset = 0;
      ch->update_flags |= pitch_changed;
      break;
    case effect_tone_porta:
      ch->period_offset = 0;
      tone_portamento_step(ch);
      break;
    case effect_vibrato:
      vibrato_offset(ch);
      ch->vibrato_pos = advance_phase(ch->vibrato_pos, ch->vibrato_speed);
      break;
    case effect_tone_porta_volume_slide:
      ch->period_offset = 0;
      tone_portamento_step(ch);
      volume_slide(ch);
      break;
    case effect_vibrato_volume_slide:
      vibrato_offset(ch);
      ch->vibrato_pos = advance_phase(ch->vibrato_pos, ch->vibrato_speed);
      volume_slide(ch);
      break;
    case effect_tremolo: tremolo_step(ch); break;
    case effect_volume_slide: volume_slide(ch); break;
    case effect_extended: extended_tick_effect(ch, song, cell, sample); break;
    case effect_global_volume_slide: global_volume_slide(song); break;
    case effect_panning_slide: panning_slide(ch); break;
    case effect_multi_retrig: multi_retrig(ch, song->tick_counter); break;
    case effect_tremor: tremor_step(ch); break;
    default: break;
  }
}

void process_channel_tick(Song* song, Channel* ch, const PatternCell& cell) {
  const InstrumentAndSample pick = select_instrument_and_sample(song, ch);
  ch->volume_offset = 0;
  ch->period_offset = 0;
  ch->update_flags = 0;
  if ((pick.instrument->volume_envelope_flags & envelope_on) && !ch->vol_env_done) {
    walk_envelope(ch, pick.instrument, Envelope::volume);
  }
  if ((pick.instrument->panning_envelope_flags & envelope_on) && !ch->pan_env_done) {
    walk_envelope(ch, pick.instrument, Envelope::panning);
  }
  if (ch->key_released) {
    ch->fadeout_volume = std::max(ch->fadeout_volume - pick.instrument->fadeout, 0);
    ch->update_flags |= volume_changed;
  }
  tick_volume_column(ch, cell.volume);
  tick_effect(ch, song, cell, pick.sample);
  auto_vibrato_step(ch, pick.instrument);
  update_voice(ch, pick.sample, song);
}

}  // namespace

void process_tick(Song* song) {
  const PatternCell* cells = song_row_cells(song);
  if (cells == nullptr) return;
  for (int c = 0; c < song->channel_count; ++c) process_channel_tick(song, &channels[c], cells[c]);
}

void walk_envelope(Channel* ch, const Instrument* instrument, Envelope envelope) {
  EnvelopeWalk e = walk_of(ch, instrument, envelope);
  const EnvelopePoint* p = e.points;
  if (e.point < e.count) {
    if (e.tick == p[e.point].x) {
      if ((e.flags & envelope_loop) && e.point == e.loop_end) {
        e.point = e.loop_start;
        e.tick = p[e.loop_start].x;
      }
      if (e.point == e.count - 1) {
        e.output = p[e.point].y;
        e.done = 1;
        ch->update_flags |= e.update_bit;
        return;
      }
      // Holds here, tick after tick, until the key is released.
      if ((e.flags & envelope_sustain) && e.point == e.sustain_point && !ch->key_released) {
        e.output = p[e.point].y;
        ch->update_flags |= e.update_bit;
        return;
      }
      const EnvelopePoint& from = p[e.point];
      const EnvelopePoint& to = p[e.point + 1];
      e.step = to.x == from.x ? 0 : (to.y - from.y) * 65536 / (to.x - from.x);
      e.value = from.y * 65536;
      ++e.point;
    } else {
      // Wraps instead of overflowing when points out of order keep a segment running.
      e.value = static_cast<int32_t>(int64_t{e.value} + e.step);
    }
  }
  e.output = e.value >> 16;
  ++e.tick;
  ch->update_flags |= e.update_bit;
}

void vibrato_offset(Channel* ch) {
  const int32_t a = waveform_amplitude(vibrato_waveform(ch), ch->vibrato_pos);
  const int32_t o = ((a * ch->vibrato_depth) >> 5) & ~3;
  ch->period_offset = ch->vibrato_pos >= 0 ? -o : o;
  ch->update_flags |= pitch_changed;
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
