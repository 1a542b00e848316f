// The MOD loader: ProTracker modules built in the test with the MOD writer, loaded through
// song_create and checked field by field against what the XM player must be given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/channel.h"
#include "player/memory_stream.h"
#include "player/module_format.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "player/voice.h"
#include "player/xm_loader.h"
#include "tests/player/xm_test_util.h"
#include "tools/xm_writer/mod_writer.h"

namespace {

ModModuleSpec one_pattern_module(const std::string& tag = "M.K.", int channels = 4) {
  ModModuleSpec module;
  module.tag = tag;
  module.channels = channels;
  module.patterns.resize(1);
  ModSampleSpec sample;
  sample.values = {10, -10, 20, -20};
  module.samples.push_back(sample);
  return module;
}

// The cell of row r, channel c of pattern p.
const PatternCell& cell_of(const Song& song, int p, int r, int c) {
  return song.patterns[p].cells[r * song.channel_count + c];
}

TEST(ModLoader, EachTagGivesItsChannels) {
  const struct {
    const char* tag;
    int channels;
  } cases[] = {{"M.K.", 4}, {"M!K!", 4},  {"M&K!", 4},  {"FLT4", 4}, {"N.T.", 4}, {"4CHN", 4},
               {"2CHN", 2}, {"6CHN", 6},  {"CD61", 6},  {"8CHN", 8}, {"OCTA", 8}, {"CD81", 8},
               {"FLT8", 8}, {"10CH", 10}, {"16CH", 16}, {"32CH", 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const SongPtr song = load_song(mod_write(one_pattern_module(c.tag, c.channels)));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->channel_count, c.channels);
    EXPECT_EQ(song->patterns[0].row_count, 64);
  }
}

TEST(ModLoader, OtherTagsAreNoModule) {
  for (const char* tag :
       {"M.K ", "m.k.", "0CHN", "CHN4", "09CH", "33CH", "99CH", "FLT6", "\0\0\0\0"}) {
    SCOPED_TRACE(tag);
    ModModuleSpec module = one_pattern_module();
    module.tag = std::string(tag, 4);
    const std::vector<uint8_t> bytes = mod_write(module);
    EXPECT_EQ(module_format_of(bytes.data(), bytes.size()), ModuleFormat::unknown);
    EXPECT_EQ(load_song(bytes), nullptr);
  }
}

TEST(ModLoader, TheHeaderBecomesTheSongsFields) {
  ModModuleSpec module = one_pattern_module();
  module.orders = {1, 0, 2, 1};
  module.patterns.resize(3);
  module.restart = 2;
  const SongPtr song = load_song(mod_write(module));
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->song_length, 4);
  EXPECT_EQ(song->restart_position, 2);
  EXPECT_EQ(song->order_table[0], 1);
  EXPECT_EQ(song->order_table[2], 2);
  EXPECT_EQ(song->order_table[4], 0);
  EXPECT_EQ(song->used_pattern_count, 3);
  EXPECT_EQ(song->pattern_count, 3);
  EXPECT_EQ(song->instrument_count, 31);
  EXPECT_EQ(song->flags, 0);  // the Amiga table
  EXPECT_EQ(song->protracker, 1);
  EXPECT_EQ(song->default_speed, 6);
  EXPECT_EQ(song->default_bpm, 125);
  EXPECT_EQ(song->initial_global_volume, 64);
  EXPECT_EQ(song->tick_function, &tick_driver);

  // ProTracker writes 127 there: no restart the song can reach, so order 0.
  module.restart = 127;
  EXPECT_EQ(load_song(mod_write(module))->restart_position, 0);
  module.restart = 4;
  EXPECT_EQ(load_song(mod_write(module))->restart_position, 0);
}

TEST(ModLoader, PeriodsBecomeTheNearestNoteOfTheAmigaTable) {
  const struct {
    uint16_t period;
    uint8_t note;  // as a cell holds it, 1 the lowest
  } cases[] = {
      {0, 0},    {856, 37},  {808, 38}, {428, 49}, {404, 50},  {214, 61},
      {113, 72}, {430, 49},  {416, 49},  // nearer to 428 than to 404
      {415, 50}, {1712, 25}, {57, 84},  {28, 96},  {4095, 10}, {1, 96},
  };
  ModModuleSpec module = one_pattern_module();
  for (size_t i = 0; i < std::size(cases); ++i) {
    mod_cell(module.patterns[0], 4, static_cast<int>(i), 1).period = cases[i].period;
  }
  const SongPtr song = load_song(mod_write(module));
  ASSERT_NE(song, nullptr);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].period);
    EXPECT_EQ(cell_of(*song, 0, static_cast<int>(i), 1).note, cases[i].note);
  }
}

TEST(ModLoader, InstrumentNumbersTakeBothNibblesAndLeftChannelsPanWithTheVolumeColumn) {
  ModModuleSpec module = one_pattern_module("8CHN", 8);
  for (int c = 0; c < 8; ++c) mod_cell(module.patterns[0], 8, 0, c) = {428, 17, 0, 0};
  mod_cell(module.patterns[0], 8, 1, 0) = {428, 0, 0, 0};
  mod_cell(module.patterns[0], 8, 2, 0) = {0, 31, 0, 0};
  const SongPtr song = load_song(mod_write(module));
  ASSERT_NE(song, nullptr);
  // Channels 1 and 4 of every four on the left: the volume column sets panning 0 there.
  const uint8_t volume[8] = {0xC0, 0, 0, 0xC0, 0xC0, 0, 0, 0xC0};
  for (int c = 0; c < 8; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(cell_of(*song, 0, 0, c).instrument, 17);
    EXPECT_EQ(cell_of(*song, 0, 0, c).volume, volume[c]);
  }
  EXPECT_EQ(cell_of(*song, 0, 1, 0).volume, 0);  // no instrument, no note reset to undo
  EXPECT_EQ(cell_of(*song, 0, 2, 0).instrument, 31);
  EXPECT_EQ(cell_of(*song, 0, 2, 0).note, 0);
}

TEST(ModLoader, EffectsBecomeTheXmEffectsThatPlayAsProTrackersDo) {
  const struct {
    const char* what;
    uint16_t period;
    uint8_t effect, param;
    uint8_t xm_effect, xm_param;
  } cases[] = {
      {"arpeggio", 0, 0x0, 0x37, 0x0, 0x37},
      {"portamento up", 0, 0x1, 0x05, 0x1, 0x05},
      {"portamento up 0: no memory", 0, 0x1, 0x00, 0, 0},
      {"portamento down 0: no memory", 0, 0x2, 0x00, 0, 0},
      {"tone portamento 0 goes on", 428, 0x3, 0x00, 0x3, 0x00},
      {"vibrato 0 goes on", 0, 0x4, 0x00, 0x4, 0x00},
      {"tone portamento + slide 0: the glide alone", 0, 0x5, 0x00, 0x3, 0x00},
      {"tone portamento + slide", 0, 0x5, 0x20, 0x5, 0x20},
      {"vibrato + slide 0: the vibrato alone", 0, 0x6, 0x00, 0x4, 0x00},
      {"set panning: ignored", 0, 0x8, 0x80, 0, 0},
      {"coarse panning", 0, 0xE, 0x84, 0xE, 0x84},
      {"sample offset 0 reuses", 0, 0x9, 0x00, 0x9, 0x00},
      {"volume slide", 0, 0xA, 0x0F, 0xA, 0x0F},
      {"volume slide 0: no memory", 0, 0xA, 0x00, 0, 0},
      {"position jump", 0, 0xB, 0x02, 0xB, 0x02},
      {"set volume", 0, 0xC, 0x40, 0xC, 0x40},
      {"set volume past 64", 0, 0xC, 0x50, 0xC, 0x40},
      {"pattern break", 0, 0xD, 0x12, 0xD, 0x12},
      {"filter: nothing", 0, 0xE, 0x01, 0xE, 0x01},
      {"fine portamento up", 0, 0xE, 0x13, 0xE, 0x13},
      {"fine portamento up 0", 0, 0xE, 0x10, 0, 0},
      {"fine portamento down 0", 0, 0xE, 0x20, 0, 0},
      {"set finetune: dropped", 428, 0xE, 0x5F, 0, 0},
      {"pattern loop", 0, 0xE, 0x62, 0xE, 0x62},
      {"retrigger", 0, 0xE, 0x93, 0xE, 0x93},
      {"fine volume up 0", 0, 0xE, 0xA0, 0, 0},
      {"fine volume down 0", 0, 0xE, 0xB0, 0, 0},
      {"fine volume down", 0, 0xE, 0xB4, 0xE, 0xB4},
      {"note cut now", 0, 0xE, 0xC0, 0xC, 0x00},
      {"note cut later", 0, 0xE, 0xC3, 0xE, 0xC3},
      {"note delay 0 plays at once", 428, 0xE, 0xD0, 0, 0},
      {"note delay", 428, 0xE, 0xD2, 0xE, 0xD2},
      {"note delay without a note", 0, 0xE, 0xD2, 0, 0},
      {"pattern delay", 0, 0xE, 0xE2, 0xE, 0xE2},
      {"speed 0 would stop: dropped", 0, 0xF, 0x00, 0, 0},
      {"speed", 0, 0xF, 0x03, 0xF, 0x03},
      {"tempo", 0, 0xF, 0x7D, 0xF, 0x7D},
  };
  ModModuleSpec module = one_pattern_module();
  ASSERT_LE(std::size(cases), 64u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    mod_cell(module.patterns[0], 4, static_cast<int>(i), 2) = {cases[i].period, 0, cases[i].effect,
                                                               cases[i].param};
  }
  const SongPtr song = load_song(mod_write(module));
  ASSERT_NE(song, nullptr);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const PatternCell& cell = cell_of(*song, 0, static_cast<int>(i), 2);
    EXPECT_EQ(cell.effect, cases[i].xm_effect);
    EXPECT_EQ(cell.effect_param, cases[i].xm_param);
    EXPECT_EQ(cell.volume, 0);
  }
}

TEST(ModLoader, SamplesBecomeOneSampleInstruments) {
  ModModuleSpec module = one_pattern_module();
  module.samples.clear();
  const struct {
    const char* what;
    ModSampleSpec sample;
    uint32_t length, loop_start, loop_length;
    uint8_t loop_mode, volume;
    int8_t finetune;
  } cases[] = {
      {"no loop", {{1, 2, 3, 4}, 64, 0, 0, 1, "", {}}, 4, 0, 4, loop_none, 64, 0},
      {"a loop in words",
       {std::vector<int8_t>(16, 5), 40, 1, 2, 4, "", {}},
       16,
       4,
       8,
       loop_forward,
       40,
       16},
      {"a loop of one word is none",
       {std::vector<int8_t>(8, 5), 64, 7, 1, 1, "", {}},
       8,
       0,
       8,
       loop_none,
       64,
       112},
      {"finetune 8 is -8 eighths", {{1, 2}, 64, 8, 0, 1, "", {}}, 2, 0, 2, loop_none, 64, -128},
      {"finetune 15 is -1", {{1, 2}, 64, 15, 0, 1, "", {}}, 2, 0, 2, loop_none, 64, -16},
      {"volume past 64", {{1, 2}, 65, 0, 0, 1, "", {}}, 2, 0, 2, loop_none, 64, 0},
      {"a loop past the end is cut",
       {std::vector<int8_t>(8, 5), 64, 0, 2, 4, "", {}},
       8,
       4,
       4,
       loop_forward,
       64,
       0},
      {"a loop starting past the end is none",
       {std::vector<int8_t>(8, 5), 64, 0, 9, 2, "", {}},
       8,
       0,
       8,
       loop_none,
       64,
       0},
  };
  for (const auto& c : cases) module.samples.push_back(c.sample);
  const SongPtr song = load_song(mod_write(module));
  ASSERT_NE(song, nullptr);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const Instrument& instrument = song->instruments[i];
    ASSERT_EQ(instrument.sample_count, 1);
    const Sample& sample = *instrument.samples[0];
    EXPECT_EQ(sample.length, cases[i].length);
    EXPECT_EQ(sample.loop_start, cases[i].loop_start);
    EXPECT_EQ(sample.loop_length, cases[i].loop_length);
    EXPECT_EQ(sample.loop_mode, cases[i].loop_mode);
    EXPECT_EQ(sample.volume, cases[i].volume);
    EXPECT_EQ(sample.finetune, cases[i].finetune);
    EXPECT_EQ(sample.panning, 255);
    EXPECT_EQ(sample.relative_note, 0);
    EXPECT_EQ(sample.bits, 16);
    for (int slot = 1; slot < max_samples; ++slot)
      EXPECT_EQ(instrument.samples[slot], &empty_sample);
    for (uint8_t slot : instrument.note_map) EXPECT_EQ(slot, 0);
    EXPECT_EQ(instrument.volume_envelope_flags, 0);
    EXPECT_EQ(instrument.fadeout, 0);
  }
  // The samples without values are no samples.
  for (int i = static_cast<int>(std::size(cases)); i < 31; ++i) {
    EXPECT_EQ(song->instruments[i].sample_count, 0);
    EXPECT_EQ(song->instruments[i].samples[0], &empty_sample);
  }
}

TEST(ModLoader, ValuesAreEightBitWidenedWithTheLoopSeamAfterThem) {
  ModModuleSpec module = one_pattern_module();
  module.samples[0].values = {1, -1, 127, -128, 5, 6};
  module.samples[0].loop_start = 1;
  module.samples[0].loop_length = 2;
  ModSampleSpec second;
  second.values = {9, 8, 7};  // an odd count: the writer fills the last word with 0
  module.samples.push_back(second);
  const SongPtr song = load_song(mod_write(module));
  ASSERT_NE(song, nullptr);
  const Sample& looped = *song->instruments[0].samples[0];
  // Not delta-coded: each byte is its value. The loop (values 2 to 5) ends at the end, so
  // the seam is the first guard entry and holds the loop's first value.
  const std::vector<int16_t> expected = {256, -256, 32512, -32768, 1280, 1536, 32512, 0};
  EXPECT_EQ(std::vector<int16_t>(looped.data, looped.data + 8), expected);
  const Sample& plain = *song->instruments[1].samples[0];
  EXPECT_EQ(std::vector<int16_t>(plain.data, plain.data + 12),
            (std::vector<int16_t>{2304, 2048, 1792, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ModLoader, FileCutShortLeavesEmptyCellsAndShortSamples) {
  ModModuleSpec module = one_pattern_module();
  module.samples[0].values = std::vector<int8_t>(100, 3);
  ModSampleSpec second;
  second.values = {1, 2};
  module.samples.push_back(second);
  mod_cell(module.patterns[0], 4, 63, 3) = {428, 1, 0xC, 0x20};
  std::vector<uint8_t> bytes = mod_write(module);

  const struct {
    const char* what;
    size_t cut;  // bytes left off the end
    uint32_t first_length;
    int second_count;
    uint8_t last_note;
  } cases[] = {
      {"whole", 0, 100, 1, 49},
      {"the second sample missing", 2, 100, 0, 49},
      {"the first sample cut", 42, 60, 0, 49},
      {"no sample values", 102, 0, 0, 49},
      {"the last row missing", 102 + 16, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SongPtr song =
        load_song(std::vector<uint8_t>(bytes.begin(), bytes.end() - static_cast<long>(c.cut)));
    ASSERT_NE(song, nullptr);
    const Instrument& first = song->instruments[0];
    EXPECT_EQ(first.sample_count, c.first_length > 0 ? 1 : 0);
    EXPECT_EQ(first.samples[0]->length, c.first_length);
    EXPECT_EQ(song->instruments[1].sample_count, c.second_count);
    EXPECT_EQ(cell_of(*song, 0, 63, 3).note, c.last_note);
  }
}

TEST(ModLoader, Flt8PatternsArePairsOfFourChannelHalves) {
  ModModuleSpec module = one_pattern_module("FLT8", 8);
  module.patterns.resize(2);
  module.orders = {1, 0};
  mod_cell(module.patterns[1], 8, 5, 6) = {428, 1, 0xA, 0x01};
  mod_cell(module.patterns[1], 8, 5, 1) = {214, 1, 0, 0};
  const SongPtr song = load_song(mod_write(module));  // the orders are written doubled
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->order_table[0], 1);
  EXPECT_EQ(song->order_table[1], 0);
  EXPECT_EQ(song->pattern_count, 2);
  EXPECT_EQ(cell_of(*song, 1, 5, 6).note, 49);
  EXPECT_EQ(cell_of(*song, 1, 5, 6).effect, 0xA);
  EXPECT_EQ(cell_of(*song, 1, 5, 1).note, 61);
}

TEST(ModLoader, OrderEntriesPastTheSongThatDoNotFitTheFileAreJunk) {
  ModModuleSpec module = one_pattern_module();
  module.samples[0].values = std::vector<int8_t>(64, 7);
  module.orders = {0};
  module.order_tail = {0, 9};  // pattern 9 is not in the file
  const SongPtr junk = load_song(mod_write(module));
  ASSERT_NE(junk, nullptr);
  EXPECT_EQ(junk->pattern_count, 1);
  EXPECT_EQ(junk->instruments[0].samples[0]->length, 64u);
  EXPECT_EQ(junk->instruments[0].samples[0]->data[0], 7 * 256);

  // Where the file holds them, the patterns past the song are read, as ProTracker stores them.
  module.order_tail = {0, 1};
  module.patterns.resize(2);
  const SongPtr stored = load_song(mod_write(module));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->pattern_count, 2);
  EXPECT_EQ(stored->used_pattern_count, 1);
  EXPECT_EQ(stored->instruments[0].samples[0]->data[0], 7 * 256);
}

TEST(ModuleFormat, SignaturesNameTheFormat) {
  std::vector<uint8_t> bytes(2000, 0);
  const auto with = [&bytes](size_t at, const char* text) {
    std::vector<uint8_t> b = bytes;
    memcpy(b.data() + at, text, strlen(text));
    return b;
  };
  std::vector<uint8_t> cut_tag = with(1080, "M.K.");
  cut_tag.resize(1083);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    ModuleFormat format;
  } cases[] = {
      {"XM", with(0, "Extended Module: "), ModuleFormat::xm},
      {"MOD", with(1080, "M.K."), ModuleFormat::mod},
      {"S3M", with(44, "SCRM"), ModuleFormat::s3m},
      {"IT", with(0, "IMPM"), ModuleFormat::it},
      {"nothing", bytes, ModuleFormat::unknown},
      {"a MOD tag cut off", cut_tag, ModuleFormat::unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(module_format_of(c.bytes.data(), c.bytes.size()), c.format);
  }
  EXPECT_EQ(module_format_refusal(ModuleFormat::xm), nullptr);
  EXPECT_EQ(module_format_refusal(ModuleFormat::mod), nullptr);
  EXPECT_NE(std::string(module_format_refusal(ModuleFormat::s3m)).find("(S3M)"), std::string::npos);
  EXPECT_NE(std::string(module_format_refusal(ModuleFormat::it)).find("(IT)"), std::string::npos);
}

TEST(ModuleFormat, TheLoaderRefusesS3mAndIt) {
  std::vector<uint8_t> s3m(4000, 0), it(4000, 0);
  memcpy(s3m.data() + 44, "SCRM", 4);
  memcpy(it.data(), "IMPM", 4);
  EXPECT_EQ(load_song(s3m), nullptr);
  EXPECT_EQ(load_song(it), nullptr);
}

// A MOD as it plays: the Amiga's sides, the PAL clock, and ProTracker's slide limits.
TEST(ModPlay, ChannelsPanLeftRightRightLeftAndPeriodsStayInProTrackersOctaves) {
  ModModuleSpec module = one_pattern_module();
  module.samples[0].values = std::vector<int8_t>(64, 50);
  module.samples[0].loop_length = 32;
  for (int c = 0; c < 4; ++c) mod_cell(module.patterns[0], 4, 0, c) = {428, 1, 0, 0};
  mod_cell(module.patterns[0], 4, 1, 0) = {0, 0, 0x1, 0xFF};  // up, far past the top
  mod_cell(module.patterns[0], 4, 1, 1) = {0, 0, 0x2, 0xFF};  // down, far past the bottom
  mod_cell(module.patterns[0], 4, 1, 3) = {0, 1, 0xE, 0x84};  // E8y beats the column
  const SongPtr song = load_song(mod_write(module));
  ASSERT_NE(song, nullptr);
  channels_reset(song->channel_count);
  song_start_playback(song.get());
  song->tick_function(song.get());
  const int32_t panning[4] = {0, 255, 255, 0};
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(channels[c].panning, panning[c]);
    EXPECT_EQ(channels[c].period, 1712);
    EXPECT_EQ(channels[c].volume, 64);
  }
  // The PAL clock: 14,187,578 / 1712 = 8287 Hz, as a step of 32.32 at 44,100 Hz.
  EXPECT_EQ(channels[0].voice->step, (uint64_t{8287} << 32) / 44100);
  for (int tick = 1; tick < 12; ++tick) song->tick_function(song.get());
  EXPECT_EQ(channels[0].period, 113 * 4);
  EXPECT_EQ(channels[1].period, 856 * 4);
  EXPECT_EQ(channels[3].panning, 0x40);
}

// Vibrato 4F at speed 4 from phase 0 on a sine: at rest on the row tick; tick 1 at phase 0
// (amplitude 0), tick 2 at phase 4 (amplitude 97, 97 x 15 / 32 = 45, cleared to 44) with the
// period raised, as ProTracker swings it. A tremolo's last level does not stay.
TEST(ModPlay, VibratoSwingsAsProTrackersAndTremoloLeavesTheVolume) {
  ModModuleSpec module = one_pattern_module();
  module.samples[0].values = std::vector<int8_t>(64, 50);
  module.samples[0].loop_length = 32;
  mod_cell(module.patterns[0], 4, 0, 0) = {428, 1, 0xF, 0x04};
  mod_cell(module.patterns[0], 4, 1, 0) = {0, 0, 0x4, 0x4F};
  ModSampleSpec quiet = module.samples[0];
  quiet.volume = 32;
  module.samples.push_back(quiet);
  mod_cell(module.patterns[0], 4, 0, 1) = {428, 2, 0x7, 0x4F};
  const SongPtr song = load_song(mod_write(module));
  ASSERT_NE(song, nullptr);
  channels_reset(song->channel_count);
  song_start_playback(song.get());
  for (int tick = 0; tick < 4; ++tick) song->tick_function(song.get());
  // Tremolo 4F from volume 32: phase 8 on tick 3, amplitude 181, up by 42, held to 64.
  EXPECT_EQ(channels[1].volume + channels[1].volume_offset, 64);
  song->tick_function(song.get());  // row 1's row tick
  EXPECT_EQ(channels[0].period_offset, 0);
  EXPECT_EQ(channels[1].volume, 32);
  song->tick_function(song.get());
  EXPECT_EQ(channels[0].period_offset, 0);
  song->tick_function(song.get());
  EXPECT_EQ(channels[0].period_offset, 44);
  EXPECT_EQ(channels[0].period, 1712);
}

}  // namespace
