#include "player/tick.h"

#include <algorithm>
#include <cstdint>

#include "player/channel.h"
#include "player/effect.h"
#include "player/effect_step.h"
#include "player/envelope.h"
#include "player/note.h"
#include "player/song.h"
#include "player/song_position.h"
#include "player/voice_update.h"
#include "player/volume_column.h"

namespace {

// The rule of the volume, panning and global volume slides: the parameter's high nibble
// slides up, else its low nibble down, within 0..top.
int32_t slide(int32_t value, uint8_t param, int32_t top) {
  if (param >> 4) return std::min(value + (param >> 4), top);
  if (param & 0x0F) return std::max(value - (param & 0x0F), 0);
  return value;
}

// Effects 5, 6 and A share the memory and the slide.
void volume_slide(Channel* ch) {
  ch->volume = slide(ch->volume, ch->volume_slide_memory, 64);
  ch->update_flags |= volume_changed;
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
  const int32_t t = song->playback.tick_counter % 3;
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
  const int32_t tick = song->playback.tick_counter;
  switch (sub) {
    case extended_retrigger:
      if (y != 0 && tick % y == 0) ch->update_flags |= trigger | volume_changed | pitch_changed;
      break;
    case extended_note_cut:
      // Effect ticks count from 1, so EC0 never cuts.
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

// ProTracker's vibrato swings the period up (the pitch down) first: the same swing mirrored.
void song_vibrato_step(Channel* ch, const Song* song) {
  vibrato_step(ch);
  if (song->protracker) ch->period_offset = -ch->period_offset;
}

void tick_effect(Channel* ch, Song* song, const PatternCell& cell, const Sample* sample) {
  const uint8_t x = cell.effect_param >> 4;
  const uint8_t y = cell.effect_param & 0x0F;
  switch (cell.effect) {
    case effect_arpeggio:
      if (cell.effect_param != 0) arpeggio(ch, song, sample, x, y);
      break;
    case effect_porta_up:
      ch->period = period_slid_up(song, ch->period, ch->porta_up_memory * 4, false);
      ch->period_offset = 0;
      ch->update_flags |= pitch_changed;
      break;
    case effect_porta_down:
      ch->period = period_slid_down(song, ch->period, ch->porta_down_memory * 4);
      ch->period_offset = 0;
      ch->update_flags |= pitch_changed;
      break;
    case effect_tone_porta:
      ch->period_offset = 0;
      tone_portamento_step(ch);
      break;
    case effect_vibrato: song_vibrato_step(ch, song); break;
    case effect_tone_porta_volume_slide:
      ch->period_offset = 0;
      tone_portamento_step(ch);
      volume_slide(ch);
      break;
    case effect_vibrato_volume_slide:
      song_vibrato_step(ch, song);
      volume_slide(ch);
      break;
    case effect_tremolo: tremolo_step(ch); break;
    case effect_volume_slide: volume_slide(ch); break;
    case effect_extended: extended_tick_effect(ch, song, cell, sample); break;
    case effect_global_volume_slide:
      // No update bit: each voice takes the new level when its volume is next recomputed.
      song->playback.global_volume =
          slide(song->playback.global_volume, song->playback.global_volume_slide_param, 64);
      break;
    case effect_panning_slide:
      ch->panning = slide(ch->panning, ch->panning_slide_memory, 255);
      ch->update_flags |= panning_changed;
      break;
    case effect_multi_retrig: multi_retrig(ch, song->playback.tick_counter); break;
    case effect_tremor: tremor_step(ch); break;
    default: break;
  }
}

void process_channel_tick(Song* song, Channel* ch, const PatternCell& cell) {
  const InstrumentAndSample pick = select_instrument_and_sample(song, ch);
  ch->volume_offset = 0;
  ch->period_offset = 0;
  ch->update_flags = 0;
  // Kxx releases the key on tick xx, before the envelopes take their step, as a key-off on
  // the row tick does; a tick the row never reaches releases nothing.
  if (cell.effect == effect_key_off && cell.effect_param == song->playback.tick_counter) {
    key_release(ch, pick.instrument);
  }
  envelopes_and_fadeout_step(ch, pick.instrument);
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
