// Small one-pattern modules for the effect tests, and playing them tick by tick.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "player/channel.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "player/voice.h"
#include "tests/player/xm_test_util.h"
#include "tools/xm_writer/xm_writer.h"

// Expected values are worked out by hand from the defining rules, not read back from the
// code. Linear table: period = 7680 - 64 x real note - finetune / 2; cell note 49 is note 48,
// period 4608.
inline constexpr uint8_t c4 = 49;
constexpr int32_t period_of(int cell_note) { return 7680 - (cell_note - 1) * 64; }

inline constexpr uint8_t key_off = 255;

inline XmSampleSpec sample_of(uint8_t volume, uint8_t panning, size_t length = 256) {
  XmSampleSpec s;
  s.values.assign(length, 0);
  s.volume = volume;
  s.panning = panning;
  return s;
}

inline XmInstrumentSpec instrument_of(const XmSampleSpec& sample) {
  XmInstrumentSpec in;
  in.samples.push_back(sample);
  return in;
}

inline XmModuleSpec module_of(int channels, int speed, std::vector<XmInstrumentSpec> instruments,
                              int rows = 16) {
  XmModuleSpec m;
  m.channels = static_cast<uint16_t>(channels);
  m.speed = static_cast<uint16_t>(speed);
  m.patterns.resize(1);
  m.patterns[0].rows = rows;
  m.instruments = std::move(instruments);
  return m;
}

inline PatternCell& at(XmModuleSpec& m, int row, int channel) {
  return xm_cell(m.patterns[0], m.channels, row, channel);
}

// Loads the module and starts playback on fresh channels and voices.
inline SongPtr start(const XmModuleSpec& m) {
  SongPtr song = load_song(m);
  if (!song) return song;
  channels_reset(song->channel_count);
  for (int i = 0; i < mixed_voice_count; ++i) {
    voices[i] = Voice{};
    voices[i].index = i;
  }
  song_start_playback(song.get());
  return song;
}

inline void tick(Song* song) { song->tick_function(song); }
inline void ticks(Song* song, int n) {
  for (int i = 0; i < n; ++i) tick(song);
}
