#include "player/row.h"

#include <algorithm>

#include "player/channel.h"
#include "player/effect.h"
#include "player/effect_step.h"
#include "player/envelope.h"
#include "player/note.h"
#include "player/song.h"
#include "player/song_position.h"
#include "player/voice.h"
#include "player/voice_update.h"
#include "player/volume_column.h"

namespace {

// A channel's volume, period and panning before its row started; a note delay puts them back.
struct Remembered {
  int32_t volume, period, panning;
};

// What lives for one row across its channels.
struct RowState {
  bool jump_seen;  // a position jump has set next_order in this row
};

// The cell's fields as the row tick reads them.
struct Cell {
  const PatternCell& raw;
  bool tone_porta;  // effects 3 and 5 glide to the note instead of starting it
  bool has_note;    // 1..96; 97..254 do not occur in modules and are taken as no note
  uint8_t x, y;     // nibbles of the parameter
};

// Effect L: moves the volume envelope to tick p. The panning envelope is never moved, and the
// next walk compares tick p itself, not p + 1.
void set_envelope_position(Channel* ch, const Instrument* instrument, int32_t p) {
  if (!(instrument->volume_envelope_flags & envelope_on)) return;
  const EnvelopePoint* point = instrument->volume_envelope;
  const int32_t n = instrument->volume_point_count;
  int32_t j = 0;
  while (j <= n - 2 && p > point[j + 1].x) ++j;
  if (j > n - 2) {
    ch->vol_env_volume = point[n - 1].y;
    ch->vol_env_done = 1;
    return;
  }
  const EnvelopePoint& from = point[j];
  const EnvelopePoint& to = point[j + 1];
  ch->vol_env_done = 0;
  ch->vol_env_tick = p;
  ch->vol_env_step = to.x == from.x ? 0 : (to.y - from.y) * 65536 / (to.x - from.x);
  // 64-bit, since a position far before the first point would overflow.
  ch->vol_env_value = static_cast<int32_t>(from.y * 65536 + int64_t{p - from.x} * ch->vol_env_step);
  ch->vol_env_volume = ch->vol_env_value >> 16;
  ch->vol_env_point = j + 1;
}

void extended_row_effect(Song* song, Channel* ch, const Cell& cell, Sample* sample,
                         const Remembered& before) {
  const uint8_t y = cell.y;
  switch (cell.x) {
    case extended_fine_porta_up:
      if (y != 0) ch->fine_porta_up_memory = y;
      ch->period = period_slid_up(song, ch->period, ch->fine_porta_up_memory * 4, true);
      break;
    case extended_fine_porta_down:
      if (y != 0) ch->fine_porta_down_memory = y;
      ch->period = period_slid_down(song, ch->period, ch->fine_porta_down_memory * 4);
      break;
    case extended_vibrato_waveform: ch->wave_control = (ch->wave_control & 0xF0) | y; break;
    case extended_set_finetune:
      // Holds for every later note on this sample, on every channel.
      sample->finetune = static_cast<int8_t>(y);
      break;
    case extended_pattern_loop:
      if (y == 0) {
        ch->loop_row = song->playback.current_row;
        break;
      }
      if (ch->loop_count == 0) {
        ch->loop_count = y;
      } else {
        --ch->loop_count;
      }
      // next_order stays: the loop never leaves the pattern.
      if (ch->loop_count != 0) song->playback.next_row = ch->loop_row;
      break;
    case extended_tremolo_waveform:
      ch->wave_control = static_cast<uint8_t>((ch->wave_control & 0x0F) | y << 4);
      break;
    case extended_coarse_panning:
      ch->panning = y * 16;
      ch->update_flags |= panning_changed;
      break;
    case extended_fine_volume_up:
      if (y != 0) ch->fine_volume_slide_memory = y;
      ch->volume = std::min(ch->volume + ch->fine_volume_slide_memory, 64);
      ch->update_flags |= volume_changed;
      break;
    case extended_fine_volume_down:
      if (y != 0) ch->fine_volume_slide_memory = y;
      ch->volume = std::max(ch->volume - ch->fine_volume_slide_memory, 0);
      ch->update_flags |= volume_changed;
      break;
    case extended_note_delay:
      // The note starts on tick y; until then the old one sounds on as it was.
      ch->volume = before.volume;
      ch->period = before.period;
      ch->panning = before.panning;
      ch->update_flags &= ~(pitch_changed | volume_changed | panning_changed | trigger);
      break;
    case extended_pattern_delay: song->playback.pattern_delay = y * song->playback.speed; break;
    default: break;
  }
}

void row_effect(Song* song, Channel* ch, const Cell& cell, const InstrumentAndSample& pick,
                const Remembered& before, RowState& row) {
  const uint8_t xx = cell.raw.effect_param;
  const uint8_t x = cell.x;
  const uint8_t y = cell.y;
  switch (cell.raw.effect) {
    case effect_porta_up:
      if (xx != 0) ch->porta_up_memory = xx;
      break;
    case effect_porta_down:
      if (xx != 0) ch->porta_down_memory = xx;
      break;
    case effect_tone_porta:
      if (xx != 0) ch->porta_speed = xx;
      ch->porta_target = ch->note_period;
      ch->update_flags &= ~(trigger | pitch_changed);
      break;
    case effect_vibrato:
      if (x != 0) ch->vibrato_speed = x;
      if (y != 0) ch->vibrato_depth = y;
      // ProTracker's vibrato rests on the row tick.
      if (!song->protracker) vibrato_offset(ch);
      break;
    case effect_tone_porta_volume_slide:
      ch->porta_target = ch->note_period;
      if (xx != 0) ch->volume_slide_memory = xx;
      ch->update_flags &= ~(trigger | pitch_changed);
      break;
    case effect_vibrato_volume_slide:
      if (xx != 0) ch->volume_slide_memory = xx;
      if (!song->protracker) vibrato_offset(ch);
      break;
    case effect_tremolo:
      if (x != 0) ch->tremolo_speed = x;
      if (y != 0) ch->tremolo_depth = y;
      break;
    case effect_set_panning:
      ch->panning = xx;
      ch->update_flags |= panning_changed;
      break;
    case effect_sample_offset: {
      if (xx != 0) ch->offset_memory = xx;
      const uint32_t offset = static_cast<uint32_t>(ch->offset_memory) * 256;
      if (uint64_t{offset} < uint64_t{pick.sample->loop_start} + pick.sample->loop_length) {
        ch->voice->start_offset = offset;
      } else {
        ch->update_flags = (ch->update_flags & ~trigger) | offset_past_end;
      }
      break;
    }
    case effect_volume_slide:
      if (xx != 0) ch->volume_slide_memory = xx;
      break;
    case effect_position_jump:
      song->playback.next_order = xx < song->song_length ? xx : 0;
      song->playback.next_row = 0;
      row.jump_seen = true;
      break;
    case effect_set_volume:
      ch->volume = xx;  // unlike G, values above 64 are kept
      ch->update_flags |= volume_changed;
      break;
    case effect_pattern_break:
      // Two decimal digits, for patterns of 64 rows: a row past 63 goes to row 0 whatever the
      // length of the pattern it lands in; the sequencer starts a row past that pattern's end
      // from the top as well.
      song->playback.next_row = x * 10 + y;
      if (song->playback.next_row > 63) song->playback.next_row = 0;
      if (!row.jump_seen) song->playback.next_order = song->playback.current_order + 1;
      // Past the last order in use a break starts the song over, not at the restart position.
      if (song->playback.next_order >= song->song_length) song->playback.next_order = 0;
      break;
    case effect_extended: extended_row_effect(song, ch, cell, pick.sample, before); break;
    case effect_speed:
      if (xx < 32) {
        song->playback.speed = xx;
      } else {
        set_bpm(song, xx);
      }
      break;
    case effect_set_global_volume:
      // Only this channel's voice takes the new level now; the others when their volume is
      // next recomputed, on the next row tick at the latest.
      song->playback.global_volume = std::min<int32_t>(xx, 64);
      ch->update_flags |= volume_changed;
      break;
    case effect_global_volume_slide:
      if (xx != 0) song->playback.global_volume_slide_param = xx;
      break;
    case effect_set_envelope_position: set_envelope_position(ch, pick.instrument, xx); break;
    case effect_panning_slide:
      if (xx != 0) {
        ch->panning_slide_memory = xx;
        ch->update_flags |= panning_changed;
      }
      break;
    case effect_multi_retrig:
      if (xx != 0) {
        ch->retrig_volume_code = x;
        ch->retrig_interval = y;
      }
      break;
    case effect_tremor:
      if (xx != 0) {
        ch->tremor_on = x + 1;
        ch->tremor_off = y + 1;
      }
      tremor_step(ch);
      break;
    case effect_extra_fine_porta:
      if (x == 1) {
        if (y != 0) ch->xfine_up_memory = y;
        ch->period -= ch->xfine_up_memory;
      } else if (x == 2) {
        if (y != 0) ch->xfine_down_memory = y;
        ch->period += ch->xfine_down_memory;
      }
      break;
    default: break;
  }
}

void process_channel_row(Song* song, Channel* ch, const PatternCell& raw, RowState& row) {
  const Cell cell{raw,
                  raw.effect == effect_tone_porta || raw.effect == effect_tone_porta_volume_slide,
                  raw.note >= 1 && raw.note <= 96, static_cast<uint8_t>(raw.effect_param >> 4),
                  static_cast<uint8_t>(raw.effect_param & 0x0F)};

  if (raw.instrument != 0 && !cell.tone_porta) ch->instrument = raw.instrument - 1;
  if (cell.has_note && !cell.tone_porta) ch->note = raw.note - 1;
  const InstrumentAndSample pick = select_instrument_and_sample(song, ch);
  const Instrument* instrument = pick.instrument;
  const Remembered before{ch->volume, ch->period, ch->panning};

  // The tremolo's last level becomes the volume once the tremolo stops; ProTracker's leaves
  // the note's volume as it was.
  if (ch->last_effect == effect_tremolo && raw.effect != effect_tremolo && !song->protracker) {
    ch->volume += ch->volume_offset;
  }
  ch->last_effect = raw.effect;
  ch->volume_offset = 0;
  ch->update_flags = 0;

  if (cell.has_note) {
    ch->real_note = static_cast<uint8_t>(raw.note - 1 + pick.sample->relative_note);
    ch->note_period = note_period(song, ch->real_note, pick.sample->finetune);
    if (!cell.tone_porta) ch->period = ch->note_period;
    ch->update_flags = trigger;
  }
  ch->update_flags |= pitch_changed | volume_changed;
  ch->period_offset = 0;

  // On a tone-portamento row as well: the defaults then come from the sample the channel's
  // previous instrument and note pick, while the note glides on.
  if (raw.instrument != 0) reset_note(ch, pick.sample);
  if (raw.volume != 0) apply_volume_column(ch, raw.volume);
  // K00 releases the key on the row tick, a later K on its own tick (the tick step does it).
  if (raw.note == 255 || (raw.effect == effect_key_off && raw.effect_param == 0)) {
    ch->key_released = 1;
  }
  // Without a volume envelope a key-off silences the note at once.
  if (ch->key_released && !(instrument->volume_envelope_flags & envelope_on)) {
    ch->vol_env_volume = 0;
  }
  envelopes_and_fadeout_step(ch, instrument);

  row_effect(song, ch, cell, pick, before, row);
  auto_vibrato_step(ch, instrument);
  update_voice(ch, pick.sample, song);
}

}  // namespace

void process_row(Song* song) {
  song->playback.next_order = -1;
  song->playback.next_row = -1;
  RowState row{false};
  const PatternCell* cells = song_row_cells(song);
  if (cells == nullptr) return;
  for (int c = 0; c < song->channel_count; ++c) {
    process_channel_row(song, &channels[c], cells[c], row);
  }
}
