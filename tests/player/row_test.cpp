// The row tick: note starts, instruments, the volume column and the effects that act once per
// row, seen through the channel (and, where the row decides it, the voice) after each tick.
#include "player/row.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "player/channel.h"
#include "player/effect.h"
#include "player/note.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "player/voice.h"
#include "tests/player/play_util.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

constexpr uint8_t all_changed = pitch_changed | volume_changed | panning_changed | trigger;

int voice_of(const Channel& ch) { return static_cast<int>(ch.voice - voices); }

// ---------------------------------------------------------------------------------------------

TEST(RowNotes, NotesInstrumentsAndKeyOffsRowByRow) {
  XmSampleSpec a = sample_of(40, 100);
  XmSampleSpec b = sample_of(20, 200);
  b.relative_note = 12;
  XmSampleSpec c = sample_of(30, 30);
  c.relative_note = -1;
  XmInstrumentSpec second = instrument_of(b);
  second.fadeout = 100;      // 200 per tick once loaded
  second.note_map[50] = 16;  // no such slot
  second.note_map[51] = 5;   // a slot without a sample
  // Speed 1: every tick is a row tick.
  XmModuleSpec m = module_of(1, 1, {instrument_of(a), second, instrument_of(c)});

  enum Which { sample_a, sample_b, sample_c, empty };
  struct Row {
    const char* what;
    PatternCell cell;
    int note, instrument, real_note, note_period, period, porta_target;
    int volume, panning, key_released, vol_env_volume, fadeout;
    int flags, voice;
    Which voice_sample;
  };
  const int np48 = period_of(c4);
  const Row rows[] = {
      {.what = "note and instrument start the sample; the volume column follows the reset",
       .cell = {c4, 1, 0x20, 0, 0},
       .note = 48,
       .instrument = 0,
       .real_note = 48,
       .note_period = np48,
       .period = np48,
       .porta_target = 0,
       .volume = 16,
       .panning = 100,
       .key_released = 0,
       .vol_env_volume = 64,
       .fadeout = 65536,
       .flags = all_changed,
       .voice = 0,
       .voice_sample = sample_a},
      {.what = "tone portamento keeps note, instrument and period; the reset takes the old sample",
       .cell = {61, 2, 0, effect_tone_porta, 0x10},
       .note = 48,
       .instrument = 0,
       .real_note = 60,
       .note_period = 3840,
       .period = np48,
       .porta_target = 3840,
       .volume = 40,
       .panning = 100,
       .key_released = 0,
       .vol_env_volume = 64,
       .fadeout = 65536,
       .flags = pitch_changed | volume_changed | panning_changed,
       .voice = 0,
       .voice_sample = sample_a},
      {.what = "an instrument without a note resets to its sample without a trigger",
       .cell = {0, 2, 0, 0, 0},
       .note = 48,
       .instrument = 1,
       .real_note = 60,
       .note_period = 3840,
       .period = np48,
       .porta_target = 3840,
       .volume = 20,
       .panning = 200,
       .key_released = 0,
       .vol_env_volume = 64,
       .fadeout = 65536,
       .flags = pitch_changed | volume_changed | panning_changed,
       .voice = 0,
       .voice_sample = sample_a},
      {.what = "an instrument above the count resets to volume 0 and panning 0",
       .cell = {0, 9, 0, 0, 0},
       .note = 48,
       .instrument = 8,
       .real_note = 60,
       .note_period = 3840,
       .period = np48,
       .porta_target = 3840,
       .volume = 0,
       .panning = 0,
       .key_released = 0,
       .vol_env_volume = 64,
       .fadeout = 65536,
       .flags = pitch_changed | volume_changed | panning_changed,
       .voice = 0,
       .voice_sample = sample_a},
      {.what = "a note on a missing instrument starts the empty sample on the twin",
       .cell = {c4, 9, 0, 0, 0},
       .note = 48,
       .instrument = 8,
       .real_note = 48,
       .note_period = np48,
       .period = np48,
       .porta_target = 3840,
       .volume = 0,
       .panning = 0,
       .key_released = 0,
       .vol_env_volume = 64,
       .fadeout = 65536,
       .flags = all_changed,
       .voice = 32,
       .voice_sample = empty},
      {.what = "note_map entry 16 selects the empty sample",
       .cell = {51, 2, 0, 0, 0},
       .note = 50,
       .instrument = 1,
       .real_note = 50,
       .note_period = 4480,
       .period = 4480,
       .porta_target = 3840,
       .volume = 0,
       .panning = 0,
       .key_released = 0,
       .vol_env_volume = 64,
       .fadeout = 65536,
       .flags = all_changed,
       .voice = 0,
       .voice_sample = empty},
      {.what = "note_map naming a slot without a sample selects the empty sample",
       .cell = {52, 2, 0, 0, 0},
       .note = 51,
       .instrument = 1,
       .real_note = 51,
       .note_period = 4416,
       .period = 4416,
       .porta_target = 3840,
       .volume = 0,
       .panning = 0,
       .key_released = 0,
       .vol_env_volume = 64,
       .fadeout = 65536,
       .flags = all_changed,
       .voice = 32,
       .voice_sample = empty},
      {.what = "relative note 12 moves the real note and the period",
       .cell = {50, 2, 0, 0, 0},
       .note = 49,
       .instrument = 1,
       .real_note = 61,
       .note_period = 3776,
       .period = 3776,
       .porta_target = 3840,
       .volume = 20,
       .panning = 200,
       .key_released = 0,
       .vol_env_volume = 64,
       .fadeout = 65536,
       .flags = all_changed,
       .voice = 0,
       .voice_sample = sample_b},
      {.what = "K00 releases the key on the row tick",
       .cell = {0, 0, 0, effect_key_off, 0x00},
       .note = 49,
       .instrument = 1,
       .real_note = 61,
       .note_period = 3776,
       .period = 3776,
       .porta_target = 3840,
       .volume = 20,
       .panning = 200,
       .key_released = 1,
       .vol_env_volume = 0,
       .fadeout = 65336,
       .flags = pitch_changed | volume_changed,
       .voice = 0,
       .voice_sample = sample_b},
      {.what = "a note reset takes the key-off back",
       .cell = {50, 2, 0, 0, 0},
       .note = 49,
       .instrument = 1,
       .real_note = 61,
       .note_period = 3776,
       .period = 3776,
       .porta_target = 3840,
       .volume = 20,
       .panning = 200,
       .key_released = 0,
       .vol_env_volume = 64,
       .fadeout = 65536,
       .flags = all_changed,
       .voice = 32,
       .voice_sample = sample_b},
      {.what = "key-off keeps the note and does not trigger",
       .cell = {key_off, 0, 0, 0, 0},
       .note = 49,
       .instrument = 1,
       .real_note = 61,
       .note_period = 3776,
       .period = 3776,
       .porta_target = 3840,
       .volume = 20,
       .panning = 200,
       .key_released = 1,
       .vol_env_volume = 0,
       .fadeout = 65336,
       .flags = pitch_changed | volume_changed,
       .voice = 32,
       .voice_sample = sample_b},
      {.what = "the fade-out goes on on the next row tick",
       .cell = {key_off, 0, 0, 0, 0},
       .note = 49,
       .instrument = 1,
       .real_note = 61,
       .note_period = 3776,
       .period = 3776,
       .porta_target = 3840,
       .volume = 20,
       .panning = 200,
       .key_released = 1,
       .vol_env_volume = 0,
       .fadeout = 65136,
       .flags = pitch_changed | volume_changed,
       .voice = 32,
       .voice_sample = sample_b},
      {.what = "note 100 is no note; its instrument still resets",
       .cell = {100, 1, 0, 0, 0},
       .note = 49,
       .instrument = 0,
       .real_note = 61,
       .note_period = 3776,
       .period = 3776,
       .porta_target = 3840,
       .volume = 40,
       .panning = 100,
       .key_released = 0,
       .vol_env_volume = 64,
       .fadeout = 65536,
       .flags = pitch_changed | volume_changed | panning_changed,
       .voice = 32,
       .voice_sample = sample_b},
      {.what = "note 98 is no note",
       .cell = {98, 0, 0, 0, 0},
       .note = 49,
       .instrument = 0,
       .real_note = 61,
       .note_period = 3776,
       .period = 3776,
       .porta_target = 3840,
       .volume = 40,
       .panning = 100,
       .key_released = 0,
       .vol_env_volume = 64,
       .fadeout = 65536,
       .flags = pitch_changed | volume_changed,
       .voice = 32,
       .voice_sample = sample_b},
      {.what = "note 254 is no note",
       .cell = {254, 0, 0, 0, 0},
       .note = 49,
       .instrument = 0,
       .real_note = 61,
       .note_period = 3776,
       .period = 3776,
       .porta_target = 3840,
       .volume = 40,
       .panning = 100,
       .key_released = 0,
       .vol_env_volume = 64,
       .fadeout = 65536,
       .flags = pitch_changed | volume_changed,
       .voice = 32,
       .voice_sample = sample_b},
      {.what = "note 0 with relative note -1 wraps to real note 255",
       .cell = {1, 3, 0, 0, 0},
       .note = 0,
       .instrument = 2,
       .real_note = 255,
       .note_period = 7680 - 255 * 64,
       .period = 7680 - 255 * 64,
       .porta_target = 3840,
       .volume = 30,
       .panning = 30,
       .key_released = 0,
       .vol_env_volume = 64,
       .fadeout = 65536,
       .flags = all_changed,
       .voice = 0,
       .voice_sample = sample_c},
  };
  for (int r = 0; r < 16; ++r) at(m, r, 0) = rows[r].cell;

  SongPtr song = start(m);
  ASSERT_TRUE(song);
  const Sample* samples[] = {song->instruments[0].samples[0], song->instruments[1].samples[0],
                             song->instruments[2].samples[0], &empty_sample};
  const Channel& ch = channels[0];
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    tick(song.get());
    EXPECT_EQ(ch.note, row.note);
    EXPECT_EQ(ch.instrument, row.instrument);
    EXPECT_EQ(ch.real_note, row.real_note);
    EXPECT_EQ(ch.note_period, row.note_period);
    EXPECT_EQ(ch.period, row.period);
    EXPECT_EQ(ch.porta_target, row.porta_target);
    EXPECT_EQ(ch.volume, row.volume);
    EXPECT_EQ(ch.panning, row.panning);
    EXPECT_EQ(ch.key_released, row.key_released);
    EXPECT_EQ(ch.vol_env_volume, row.vol_env_volume);
    EXPECT_EQ(ch.fadeout_volume, row.fadeout);
    EXPECT_EQ(ch.update_flags, row.flags);
    // A trigger with a sounding voice moves the note to the twin; without one it stays.
    EXPECT_EQ(voice_of(ch), row.voice);
    EXPECT_EQ(ch.voice->sample, samples[row.voice_sample]);
  }
}

TEST(RowNotes, NoteNinetySevenInACellIsNoNote) {
  // The loader turns a file's 97 into a key-off, so only a cell written in place holds it.
  XmModuleSpec m = module_of(1, 1, {instrument_of(sample_of(40, 100))});
  at(m, 0, 0) = {c4, 1, 0, 0, 0};
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  tick(song.get());
  song->patterns[0].cells[1] = {97, 0, 0, 0, 0};
  tick(song.get());
  EXPECT_EQ(channels[0].note, 48);
  EXPECT_EQ(channels[0].key_released, 0);
  EXPECT_EQ(channels[0].update_flags, pitch_changed | volume_changed);
}

TEST(RowNotes, SelectInstrumentAndSampleFallsBackToTheEmptyRecords) {
  XmInstrumentSpec in;
  in.samples = {sample_of(10, 0), sample_of(20, 0)};
  in.note_map[0] = 1;
  in.note_map[1] = 15;  // a slot past the instrument's samples
  in.note_map[2] = 16;  // past the 16 slots
  in.note_map[3] = 255;
  in.note_map[95] = 0;
  SongPtr song = load_song(module_of(1, 6, {in}));
  ASSERT_TRUE(song);
  const Instrument* instrument = &song->instruments[0];
  struct Case {
    uint8_t instrument, note;
    const Instrument* expect_instrument;
    const Sample* expect_sample;
  };
  const Case cases[] = {
      {0, 0, instrument, instrument->samples[1]},  {0, 1, instrument, &empty_sample},
      {0, 2, instrument, &empty_sample},           {0, 3, instrument, &empty_sample},
      {0, 95, instrument, instrument->samples[0]}, {1, 0, &empty_instrument, &empty_sample},
      {255, 95, &empty_instrument, &empty_sample},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "instrument " << int{c.instrument} << " note " << int{c.note});
    Channel ch{};
    ch.instrument = c.instrument;
    ch.note = c.note;
    const InstrumentAndSample pick = select_instrument_and_sample(song.get(), &ch);
    EXPECT_EQ(pick.instrument, c.expect_instrument);
    EXPECT_EQ(pick.sample, c.expect_sample);
  }
}

TEST(RowNotes, VolumeColumnTonePortamentoWithANoteTakesTheNoteWithoutTrigger) {
  XmModuleSpec m = module_of(1, 1, {instrument_of(sample_of(40, 100))});
  at(m, 0, 0) = {c4, 1, 0, 0, 0};
  at(m, 1, 0) = {53, 1, 0xF1, 0, 0};
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  ticks(song.get(), 2);
  const Channel& ch = channels[0];
  // Only effects 3 and 5 hold the note back: the period jumps, and the glide has nowhere to go.
  EXPECT_EQ(ch.note, 52);
  EXPECT_EQ(ch.period, period_of(53));
  EXPECT_EQ(ch.porta_target, period_of(53));
  EXPECT_EQ(ch.porta_speed, 16);
  EXPECT_EQ(ch.update_flags & trigger, 0);
  EXPECT_EQ(voice_of(ch), 0);
}

// ---------------------------------------------------------------------------------------------

TEST(RowVolumeColumn, ActsOnTheRowTickAndSlidesOnTheOthers) {
  struct Case {
    uint8_t column;
    int start_volume, start_panning;
    std::vector<int32_t> volume, panning;  // after ticks 0, 1 and 2 of the row
    uint8_t tick_bits;                     // volume and panning bits on ticks 1 and 2
  };
  const Case cases[] = {
      {0x10, 40, 100, {0, 0, 0}, {100, 100, 100}, 0},
      {0x50, 40, 100, {64, 64, 64}, {100, 100, 100}, 0},
      {0x35, 40, 100, {37, 37, 37}, {100, 100, 100}, 0},
      {0x51, 40, 100, {40, 40, 40}, {100, 100, 100}, 0},
      {0x5F, 40, 100, {40, 40, 40}, {100, 100, 100}, 0},
      {0x05, 40, 100, {40, 40, 40}, {100, 100, 100}, 0},
      {0x63, 40, 100, {37, 34, 31}, {100, 100, 100}, volume_changed},
      {0x6F, 20, 100, {5, 0, 0}, {100, 100, 100}, volume_changed},
      {0x73, 40, 100, {43, 46, 49}, {100, 100, 100}, volume_changed},
      {0x7F, 40, 100, {55, 64, 64}, {100, 100, 100}, volume_changed},
      {0x83, 40, 100, {37, 37, 37}, {100, 100, 100}, 0},
      {0x8F, 10, 100, {0, 0, 0}, {100, 100, 100}, 0},
      {0x93, 40, 100, {43, 43, 43}, {100, 100, 100}, 0},
      {0x9F, 60, 100, {64, 64, 64}, {100, 100, 100}, 0},
      {0xC3, 40, 100, {40, 40, 40}, {48, 48, 48}, 0},
      {0xCF, 40, 100, {40, 40, 40}, {240, 240, 240}, 0},
      {0xD5, 40, 100, {40, 40, 40}, {95, 90, 85}, panning_changed},
      {0xD5, 40, 2, {40, 40, 40}, {-3, -8, -13}, panning_changed},      // no lower limit
      {0xE5, 40, 253, {40, 40, 40}, {258, 263, 268}, panning_changed},  // no upper limit
      {0xA5, 40, 100, {40, 40, 40}, {100, 100, 100}, 0},
      {0xB7, 40, 100, {40, 40, 40}, {100, 100, 100}, 0},
  };
  const int n = static_cast<int>(std::size(cases));
  XmModuleSpec m = module_of(n, 3, {instrument_of(sample_of(64, 128))});
  for (int c = 0; c < n; ++c) {
    at(m, 0, c) = {c4, 1, static_cast<uint8_t>(0x10 + cases[c].start_volume), effect_set_panning,
                   static_cast<uint8_t>(cases[c].start_panning)};
    at(m, 1, c) = {0, 0, cases[c].column, 0, 0};
  }
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  ticks(song.get(), 3);
  std::vector<std::vector<int32_t>> volume(n), panning(n), bits(n);
  for (int k = 0; k < 3; ++k) {
    tick(song.get());
    for (int c = 0; c < n; ++c) {
      volume[c].push_back(channels[c].volume);
      panning[c].push_back(channels[c].panning);
      bits[c].push_back(channels[c].update_flags & (volume_changed | panning_changed));
    }
  }
  for (int c = 0; c < n; ++c) {
    const Case& e = cases[c];
    SCOPED_TRACE(testing::Message()
                 << "column 0x" << std::hex << int{e.column} << std::dec << " from volume "
                 << e.start_volume << " panning " << e.start_panning);
    EXPECT_EQ(volume[c], e.volume);
    EXPECT_EQ(panning[c], e.panning);
    EXPECT_EQ(bits[c][1], e.tick_bits);
    EXPECT_EQ(bits[c][2], e.tick_bits);
  }
  // The vibrato settings of the column, with no vibrato of their own on the row tick.
  EXPECT_EQ(channels[n - 2].vibrato_speed, 5);
  EXPECT_EQ(channels[n - 1].vibrato_depth, 7);
}

// ---------------------------------------------------------------------------------------------

TEST(RowEffects, OncePerRowEffectsAndTheirMemories) {
  enum Field { volume, period, panning };
  struct Case {
    const char* what;
    Field field;
    int start_volume;
    uint8_t effect1, param1, effect2, param2;
    int32_t after1, after2;
  };
  constexpr uint8_t e = effect_extended;
  constexpr uint8_t x = effect_extra_fine_porta;
  const int32_t p = period_of(c4);
  const Case cases[] = {
      {"EA3 then EA0", volume, 40, e, 0xA3, e, 0xA0, 43, 46},
      {"EB5 then EB0", volume, 40, e, 0xB5, e, 0xB0, 35, 30},
      {"EA3 then EB0: one memory for both", volume, 40, e, 0xA3, e, 0xB0, 43, 40},
      {"EAF stops at 64", volume, 60, e, 0xAF, e, 0xA0, 64, 64},
      {"EBF stops at 0", volume, 10, e, 0xBF, e, 0xB0, 0, 0},
      {"C50 keeps 80; C00 sets 0", volume, 40, effect_set_volume, 0x50, effect_set_volume, 0x00, 80,
       0},
      {"E12 then E10", period, 40, e, 0x12, e, 0x10, p - 8, p - 16},
      {"E23 then E20", period, 40, e, 0x23, e, 0x20, p + 12, p + 24},
      {"E12 then E20: separate memories", period, 40, e, 0x12, e, 0x20, p - 8, p - 8},
      {"X13 then X10", period, 40, x, 0x13, x, 0x10, p - 3, p - 6},
      {"X25 then X20", period, 40, x, 0x25, x, 0x20, p + 5, p + 10},
      {"X13 then X20: separate memories", period, 40, x, 0x13, x, 0x20, p - 3, p - 3},
      {"X3y and X0y do nothing", period, 40, x, 0x35, x, 0x05, p, p},
      {"880 then 8FF", panning, 40, effect_set_panning, 0x80, effect_set_panning, 0xFF, 128, 255},
      {"E83 then E8F", panning, 40, e, 0x83, e, 0x8F, 48, 240},
  };
  const int n = static_cast<int>(std::size(cases));
  XmModuleSpec m = module_of(n, 3, {instrument_of(sample_of(64, 100))});
  for (int c = 0; c < n; ++c) {
    at(m, 0, c) = {c4, 1, static_cast<uint8_t>(0x10 + cases[c].start_volume), 0, 0};
    at(m, 1, c) = {0, 0, 0, cases[c].effect1, cases[c].param1};
    at(m, 2, c) = {0, 0, 0, cases[c].effect2, cases[c].param2};
  }
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  ticks(song.get(), 3);
  const auto read = [](const Channel& ch, Field f) {
    return f == volume ? ch.volume : f == period ? ch.period : ch.panning;
  };
  std::vector<std::vector<int32_t>> got(n);
  for (int k = 0; k < 6; ++k) {
    tick(song.get());
    for (int c = 0; c < n; ++c) got[c].push_back(read(channels[c], cases[c].field));
  }
  for (int c = 0; c < n; ++c) {
    const Case& t = cases[c];
    SCOPED_TRACE(t.what);
    // Set on the row tick and left alone by the two effect ticks.
    EXPECT_EQ(got[c],
              (std::vector<int32_t>{t.after1, t.after1, t.after1, t.after2, t.after2, t.after2}));
  }
}

TEST(RowEffects, SetGlobalVolumeReachesTheVoicesFromItsChannelOn) {
  XmModuleSpec m = module_of(3, 3, {instrument_of(sample_of(64, 128))});
  for (int c = 0; c < 3; ++c) at(m, 0, c) = {c4, 1, 0, 0, 0};
  at(m, 0, 1) = {c4, 1, 0, effect_set_global_volume, 0x20};
  at(m, 1, 1) = {0, 0, 0, effect_set_global_volume, 0x50};
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  // Voice volume at channel volume 64, envelope 64, no fade-out: 127 at global 64, and
  // 64 x 64 x 65536 x 32 x 255 / 2^35 = 63.75 -> 63 at global 32.
  tick(song.get());
  EXPECT_EQ(song->playback.global_volume, 32);
  EXPECT_EQ(voices[0].volume, 127);  // its pass ran before the G channel's
  EXPECT_EQ(voices[1].volume, 63);
  EXPECT_EQ(voices[2].volume, 63);
  ticks(song.get(), 2);
  EXPECT_EQ(voices[0].volume, 127);  // no volume change on the effect ticks
  tick(song.get());
  EXPECT_EQ(song->playback.global_volume, 64);  // 0x50 is limited to 64
  EXPECT_EQ(voices[0].volume, 63);
  EXPECT_EQ(voices[1].volume, 127);
  EXPECT_EQ(voices[2].volume, 127);
}

TEST(RowEffects, SampleOffsetWaitsOnTheVoiceAndStopsAtTheLoopEnd) {
  XmSampleSpec plain = sample_of(64, 128, 8192);
  XmSampleSpec looped = sample_of(64, 128, 8192);
  looped.loop_type = 1;
  looped.loop_start = 1000;
  looped.loop_length = 1100;  // the loop ends at 2100
  XmModuleSpec m = module_of(2, 1, {instrument_of(plain), instrument_of(looped)});
  constexpr uint8_t o = effect_sample_offset;
  at(m, 0, 0) = {c4, 1, 0, 0, 0};
  at(m, 1, 0) = {0, 0, 0, o, 0x10};
  at(m, 2, 0) = {c4, 1, 0, 0, 0};
  at(m, 3, 0) = {c4, 1, 0, o, 0x00};
  at(m, 4, 0) = {c4, 1, 0, o, 0x20};
  at(m, 5, 0) = {c4, 1, 0, o, 0x1F};
  at(m, 0, 1) = {c4, 2, 0, o, 0x08};
  at(m, 1, 1) = {c4, 2, 0, o, 0x09};
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  const Channel& ch = channels[0];
  const Channel& looping = channels[1];

  tick(song.get());
  EXPECT_EQ(voice_of(ch), 0);
  EXPECT_EQ(looping.voice->position_int, 2048u);  // 0x800 < 2100
  EXPECT_EQ(looping.update_flags & trigger, trigger);

  tick(song.get());  // 9 10 without a note: kept for the next trigger
  EXPECT_EQ(ch.offset_memory, 0x10);
  EXPECT_EQ(ch.update_flags & (trigger | offset_past_end), 0);
  EXPECT_EQ(voice_of(ch), 0);
  EXPECT_EQ(ch.voice->start_offset, 4096u);
  // 0x900 lies inside the sample but past the loop end.
  EXPECT_EQ(looping.update_flags & (trigger | offset_past_end), offset_past_end);
  EXPECT_EQ(voice_of(looping), 1);

  tick(song.get());  // a plain note uses the waiting offset
  EXPECT_EQ(voice_of(ch), 32);
  EXPECT_EQ(ch.voice->position_int, 4096u);
  EXPECT_EQ(ch.voice->start_offset, 0u);

  tick(song.get());  // 9 00: the memory
  EXPECT_EQ(voice_of(ch), 0);
  EXPECT_EQ(ch.voice->position_int, 4096u);

  tick(song.get());  // 0x2000 is the length of an unlooped sample: no start, position reset
  EXPECT_EQ(ch.update_flags & (trigger | offset_past_end), offset_past_end);
  EXPECT_EQ(voice_of(ch), 0);
  EXPECT_EQ(ch.voice->position_int, 0u);

  tick(song.get());  // 0x1F00 is just inside
  EXPECT_EQ(ch.update_flags & (trigger | offset_past_end), trigger);
  EXPECT_EQ(voice_of(ch), 32);
  EXPECT_EQ(ch.voice->position_int, 7936u);
}

TEST(RowEffects, SetFinetuneWritesTheSharedSampleForLaterNotes) {
  XmModuleSpec m = module_of(2, 1, {instrument_of(sample_of(64, 128))});
  at(m, 0, 0) = {c4, 1, 0, effect_extended, 0x5F};
  at(m, 1, 1) = {c4, 1, 0, 0, 0};
  at(m, 2, 0) = {c4, 1, 0, 0, 0};
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  tick(song.get());
  EXPECT_EQ(song->instruments[0].samples[0]->finetune, 15);
  EXPECT_EQ(channels[0].period, period_of(c4));  // this row's note was already worked out
  tick(song.get());
  EXPECT_EQ(channels[1].note_period, period_of(c4) - 7);  // 15 / 2 toward zero
  EXPECT_EQ(channels[1].period, period_of(c4) - 7);
  tick(song.get());
  EXPECT_EQ(channels[0].period, period_of(c4) - 7);
}

TEST(RowEffects, TremoloHandOverMakesTheLastLevelTheVolume) {
  // Ramp waveform, speed 8, depth 10; volume 30. Offsets: phase 0 -> 0, phase 8: a = 64,
  // 64 x 10 >> 6 = +10. The next row without tremolo keeps 30 + 10.
  XmModuleSpec m = module_of(2, 3, {instrument_of(sample_of(30, 128))});
  at(m, 0, 0) = {c4, 1, 0, effect_extended, 0x71};
  at(m, 1, 0) = {0, 0, 0, effect_tremolo, 0x8A};
  at(m, 2, 0) = {0, 0, 0, effect_volume_slide, 0x10};
  // A note delay puts the volume from before the hand-over back.
  at(m, 0, 1) = {c4, 1, 0, effect_extended, 0x71};
  at(m, 1, 1) = {0, 0, 0, effect_tremolo, 0x8A};
  at(m, 2, 1) = {0, 0, 0, effect_extended, 0xD5};
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  ticks(song.get(), 6);
  EXPECT_EQ(channels[0].volume_offset, 10);
  EXPECT_EQ(channels[0].volume, 30);
  tick(song.get());
  EXPECT_EQ(channels[0].volume, 40);
  EXPECT_EQ(channels[0].volume_offset, 0);
  EXPECT_EQ(channels[1].volume, 30);
  tick(song.get());
  EXPECT_EQ(channels[0].volume, 41);  // the slide starts from the handed-over level
}

}  // namespace
