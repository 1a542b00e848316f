#include "player/note.h"

#include "player/channel.h"
#include "player/song.h"

InstrumentAndSample select_instrument_and_sample(const Song* song, const Channel* ch) {
  if (ch->instrument >= song->instrument_count) return {&empty_instrument, &empty_sample};
  const Instrument* instrument = &song->instruments[ch->instrument];
  const uint8_t slot = instrument->note_map[ch->note];
  return {instrument, slot < max_samples ? instrument->samples[slot] : &empty_sample};
}

void reset_note(Channel* ch, const Sample* sample) {
  ch->volume = sample->volume;
  ch->panning = sample->panning;
  ch->vol_env_volume = 64;
  ch->vol_env_point = 0;
  ch->vol_env_tick = 0;
  ch->vol_env_step = 0;
  ch->vol_env_done = 0;
  // vol_env_value and pan_env_value stay: before an envelope's first point (x above 0) its
  // output holds the old value.
  ch->pan_env_panning = 32;
  ch->pan_env_point = 0;
  ch->pan_env_tick = 0;
  ch->pan_env_step = 0;
  ch->pan_env_done = 0;
  ch->key_released = 0;
  ch->fadeout_volume = 65536;
  ch->autovib_sweep = 0;
  ch->autovib_pos = 0;
  // A waveform nibble of 4 or more keeps its phase across notes.
  if ((ch->wave_control & 0x0F) < 4) ch->vibrato_pos = 0;
  if ((ch->wave_control & 0xF0) < 0x40) ch->tremolo_pos = 0;
  ch->tremor_count = 0;
  ch->update_flags |= volume_changed | panning_changed;
}
