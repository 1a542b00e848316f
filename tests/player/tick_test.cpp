// The effect ticks of a row: slides, vibrato and tremolo, portamento, retriggers, cut and
// delay, envelopes, fade-out and auto-vibrato, followed tick by tick through the channels.
#include "player/tick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "player/channel.h"
#include "player/effect.h"
#include "player/effect_step.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "player/voice.h"
#include "tests/player/play_util.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

constexpr uint8_t ext = effect_extended;

using Values = std::vector<int32_t>;

XmInstrumentSpec plain_instrument() { return instrument_of(sample_of(64, 128)); }

using Probe = int32_t (*)(const Channel&);

// Plays `n` ticks; result[c][k] is probe(channel c) after tick k.
std::vector<Values> play(Song* song, int n, Probe probe) {
  std::vector<Values> out(song->channel_count);
  for (int k = 0; k < n; ++k) {
    tick(song);
    for (int c = 0; c < song->channel_count; ++c) out[c].push_back(probe(channels[c]));
  }
  return out;
}

Values concat(std::initializer_list<Values> parts) {
  Values out;
  for (const Values& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

int32_t volume_of(const Channel& ch) { return ch.volume; }
int32_t panning_of(const Channel& ch) { return ch.panning; }
int32_t period_offset_of(const Channel& ch) { return ch.period_offset; }
int32_t trigger_of(const Channel& ch) { return ch.update_flags & trigger; }
int32_t voice_of(const Channel& ch) { return static_cast<int32_t>(ch.voice - voices); }

// ---------------------------------------------------------------------------------------------

TEST(TickVolume, SlidesActOnTheEffectTicksAndTheColumnAlsoOnTheRowTick) {
  struct Case {
    const char* what;
    int start;
    uint8_t column, effect, param;
    Values volume;  // ticks 0..6 of the row, speed 7
  };
  const Case cases[] = {
      {"A0F", 64, 0, effect_volume_slide, 0x0F, {64, 49, 34, 19, 4, 0, 0}},
      {"A20", 0, 0, effect_volume_slide, 0x20, {0, 2, 4, 6, 8, 10, 12}},
      {"A2F: the high nibble wins", 0, 0, effect_volume_slide, 0x2F, {0, 2, 4, 6, 8, 10, 12}},
      {"A00 without memory", 40, 0, effect_volume_slide, 0x00, {40, 40, 40, 40, 40, 40, 40}},
      {"column 0x6F", 64, 0x6F, 0, 0, {49, 34, 19, 4, 0, 0, 0}},
      {"column 0x72", 0, 0x72, 0, 0, {2, 4, 6, 8, 10, 12, 14}},
      {"column 0x6F with A0F", 64, 0x6F, effect_volume_slide, 0x0F, {49, 19, 0, 0, 0, 0, 0}},
      {"601", 40, 0, effect_vibrato_volume_slide, 0x01, {40, 39, 38, 37, 36, 35, 34}},
      {"510", 40, 0, effect_tone_porta_volume_slide, 0x10, {40, 41, 42, 43, 44, 45, 46}},
  };
  const int n = static_cast<int>(std::size(cases));
  XmModuleSpec m = module_of(n, 7, {plain_instrument()});
  for (int c = 0; c < n; ++c) {
    const Case& t = cases[c];
    at(m, 0, c) = {c4, 1, static_cast<uint8_t>(0x10 + t.start), 0, 0};
    at(m, 1, c) = {0, 0, t.column, t.effect, t.param};
  }
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  ticks(song.get(), 7);
  std::vector<Values> volume(n), bit(n);
  for (int k = 0; k < 7; ++k) {
    tick(song.get());
    for (int c = 0; c < n; ++c) {
      volume[c].push_back(channels[c].volume);
      bit[c].push_back(channels[c].update_flags & volume_changed);
    }
  }
  for (int c = 0; c < n; ++c) {
    SCOPED_TRACE(cases[c].what);
    EXPECT_EQ(volume[c], cases[c].volume);
    // Every slide tick recomputes the voice volume, even when nothing moves.
    for (int k = 1; k < 7; ++k) EXPECT_EQ(bit[c][k], volume_changed) << "tick " << k;
  }
}

TEST(TickVolume, OneSlideMemoryForFiveSixAndA) {
  XmModuleSpec m = module_of(1, 3, {plain_instrument()});
  at(m, 0, 0) = {c4, 1, 0x38, 0, 0};
  at(m, 1, 0) = {0, 0, 0, effect_volume_slide, 0x04};
  at(m, 2, 0) = {0, 0, 0, effect_volume_slide, 0x00};
  at(m, 3, 0) = {0, 0, 0, effect_tone_porta_volume_slide, 0x00};
  at(m, 4, 0) = {0, 0, 0, effect_vibrato_volume_slide, 0x00};
  at(m, 5, 0) = {0, 0, 0, effect_vibrato_volume_slide, 0x20};
  at(m, 6, 0) = {0, 0, 0, effect_volume_slide, 0x00};
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  EXPECT_EQ(play(song.get(), 21, volume_of)[0], (Values{40, 40, 40, 40, 36, 32, 32, 28, 24, 24, 20,
                                                        16, 16, 12, 8,  8,  10, 12, 12, 14, 16}));
}

TEST(TickVolume, SetVolumeKeepsEightyAndSlidesStartFromIt) {
  XmModuleSpec m = module_of(4, 3, {plain_instrument()});
  for (int c = 0; c < 4; ++c) {
    at(m, 0, c) = {c4, 1, 0, 0, 0};
    at(m, 1, c) = {0, 0, 0, effect_set_volume, 0x50};
  }
  at(m, 2, 0) = {0, 0, 0, effect_volume_slide, 0x10};
  at(m, 2, 1) = {0, 0, 0, effect_volume_slide, 0x01};
  at(m, 2, 2) = {0, 0, 0x61, 0, 0};
  at(m, 2, 3) = {0, 0, 0x71, 0, 0};
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  ticks(song.get(), 3);
  const std::vector<Values> v = play(song.get(), 6, volume_of);
  EXPECT_EQ(v[0], (Values{80, 80, 80, 80, 64, 64}));
  EXPECT_EQ(v[1], (Values{80, 80, 80, 80, 79, 78}));
  EXPECT_EQ(v[2], (Values{80, 80, 80, 79, 78, 77}));
  EXPECT_EQ(v[3], (Values{80, 80, 80, 64, 64, 64}));
}

TEST(TickVolume, GlobalVolumeSlideHasOneMemoryForTheSong) {
  XmModuleSpec m = module_of(2, 3, {plain_instrument()});
  constexpr uint8_t h = effect_global_volume_slide;
  at(m, 0, 0) = {c4, 1, 0, h, 0x03};
  at(m, 0, 1) = {c4, 1, 0, 0, 0};
  at(m, 1, 1) = {0, 0, 0, h, 0x00};
  at(m, 2, 0) = {0, 0, 0, h, 0x00};
  at(m, 2, 1) = {0, 0, 0, h, 0x10};  // both channels slide with the new memory
  at(m, 3, 0) = {0, 0, 0, h, 0xF0};
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  Values global, bits;
  for (int k = 0; k < 12; ++k) {
    tick(song.get());
    global.push_back(song->playback.global_volume);
    bits.push_back(channels[0].update_flags & volume_changed);
  }
  EXPECT_EQ(global, (Values{64, 61, 58, 58, 55, 52, 52, 54, 56, 56, 64, 64}));
  // The slide sets no bit: voices take the new level when their volume is next worked out.
  EXPECT_EQ(bits, (Values{2, 0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0}));
}

TEST(TickVolume, TremoloOffsetsStayInsideTheVolumeRange) {
  // Sine, speed 15, depth 14. Phases 0, 15, 30, -19: a = 0, 254, 49, 244, so v = 0, 55, 10, 53.
  XmModuleSpec m = module_of(2, 3, {plain_instrument()});
  at(m, 0, 0) = {c4, 1, 0x4C, 0, 0};  // volume 60
  at(m, 0, 1) = {c4, 1, 0x13, 0, 0};  // volume 3
  for (int c = 0; c < 2; ++c) {
    at(m, 1, c) = {0, 0, 0, effect_tremolo, 0xFE};
    at(m, 2, c) = {0, 0, 0, effect_tremolo, 0x00};
  }
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  ticks(song.get(), 3);
  std::vector<Values> offset(2), volume(2), phase(2);
  for (int k = 0; k < 9; ++k) {
    tick(song.get());
    for (int c = 0; c < 2; ++c) {
      offset[c].push_back(channels[c].volume_offset);
      volume[c].push_back(channels[c].volume);
      phase[c].push_back(channels[c].tremolo_pos);
    }
  }
  // No tremolo on the row tick; the phase wraps from 30 + 15 to -19.
  EXPECT_EQ(offset[0], (Values{0, 0, 4, 0, 4, -53, 0, 0, 0}));
  EXPECT_EQ(offset[1], (Values{0, 0, 55, 0, 10, -3, 0, 0, 0}));
  EXPECT_EQ(phase[0], (Values{0, 15, 30, 30, -19, -4, -4, -4, -4}));
  // The last level is made the volume when the tremolo stops.
  EXPECT_EQ(volume[0], (Values{60, 60, 60, 60, 60, 60, 7, 7, 7}));
  EXPECT_EQ(volume[1], (Values{3, 3, 3, 3, 3, 3, 0, 0, 0}));
}

TEST(TickVolume, TremoloStepWaveformsAndLimits) {
  struct Case {
    uint8_t wave_control;
    int8_t pos;
    uint8_t speed, depth;
    int32_t volume;
    int32_t offset;
    int8_t next_pos;
  };
  const Case cases[] = {
      {0x00, 2, 3, 14, 60, 4, 5},       // a = 49, v = 10, cut to 64 - 60
      {0x00, -2, 3, 14, 3, -3, 1},      // v = 10, cut to the volume
      {0x00, -2, 3, 14, 40, -10, 1},    //
      {0x30, 4, 0, 15, 32, 22, 4},      // waveform 3 is a sine: 97 x 15 >> 6
      {0x30, 31, 15, 15, 32, 5, -18},   // a = 25; 31 + 15 wraps
      {0x20, 4, 1, 15, 32, 32, 5},      // square: 255 x 15 >> 6 = 59, cut to 32
      {0x20, -4, 1, 15, 60, -59, -3},   //
      {0x10, 8, 1, 10, 30, 10, 9},      // ramp: a = 64
      {0x10, -16, 1, 8, 40, -15, -15},  // ramp: a = 255 - 128
      {0x13, 8, 1, 10, 30, 10, 9},      // the vibrato nibble plays no part
      {0x00, 16, 15, 4, 0, 15, 31},     // a = 255, v = 15; 16 + 15 = 31 does not wrap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "wave 0x" << std::hex << int{c.wave_control} << std::dec
                                    << " pos " << int{c.pos});
    Channel ch{};
    ch.wave_control = c.wave_control;
    ch.tremolo_pos = c.pos;
    ch.tremolo_speed = c.speed;
    ch.tremolo_depth = c.depth;
    ch.volume = c.volume;
    tremolo_step(&ch);
    EXPECT_EQ(ch.volume_offset, c.offset);
    EXPECT_EQ(ch.tremolo_pos, c.next_pos);
    EXPECT_EQ(ch.update_flags, volume_changed);
    EXPECT_EQ(ch.volume, c.volume);
  }
}

TEST(TickVolume, TremorCountsTheRowTickAndCarriesAcrossRows) {
  XmModuleSpec m = module_of(1, 3, {plain_instrument()});
  constexpr uint8_t t = effect_tremor;
  at(m, 0, 0) = {c4, 1, 0x38, t, 0x12};  // heard 2 ticks, muted 3
  at(m, 1, 0) = {0, 0, 0, t, 0x12};
  at(m, 2, 0) = {0, 0, 0, t, 0x12};
  at(m, 3, 0) = {0, 0, 0, t, 0x00};      // keeps the counts
  at(m, 4, 0) = {c4, 1, 0x38, t, 0x00};  // a note reset starts the count again
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  Values offset, count;
  for (int k = 0; k < 15; ++k) {
    tick(song.get());
    offset.push_back(channels[0].volume_offset);
    count.push_back(channels[0].tremor_count);
  }
  EXPECT_EQ(offset, (Values{0, 0, -40, -40, -40, 0, 0, -40, -40, -40, 0, 0, 0, 0, -40}));
  EXPECT_EQ(count, (Values{1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 1, 2, 3}));
}

// ---------------------------------------------------------------------------------------------

TEST(TickPitch, PortamentoUpStopsAt56AndDownHasNoLimit) {
  XmSampleSpec high = sample_of(64, 128);
  high.relative_note = 24;
  high.finetune = 8;  // note 95 + 24 = 119: 7680 - 7616 - 4 = 60
  XmModuleSpec m = module_of(3, 4, {plain_instrument(), instrument_of(high)});
  at(m, 0, 0) = {96, 2, 0, effect_porta_up, 0x08};
  at(m, 1, 0) = {0, 0, 0, effect_porta_up, 0x00};
  at(m, 0, 1) = {1, 1, 0, effect_porta_down, 0xFF};
  at(m, 1, 1) = {0, 0, 0, effect_porta_down, 0x00};
  at(m, 2, 1) = {0, 0, 0, effect_porta_up, 0x00};  // its own memory is still 0
  // The portamento zeroes the column vibrato's offset; the vibrato phase still moves.
  at(m, 0, 2) = {c4, 1, 0xA8, 0, 0};
  at(m, 1, 2) = {0, 0, 0xBF, effect_porta_up, 0x01};
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  std::vector<Values> period(3), offset(3), phase(3);
  for (int k = 0; k < 12; ++k) {
    tick(song.get());
    for (int c = 0; c < 3; ++c) {
      period[c].push_back(channels[c].period);
      offset[c].push_back(channels[c].period_offset);
      phase[c].push_back(channels[c].vibrato_pos);
    }
  }
  EXPECT_EQ(Values(period[0].begin(), period[0].begin() + 8),
            (Values{60, 56, 56, 56, 56, 56, 56, 56}));
  EXPECT_EQ(period[1], (Values{7680, 8700, 9720, 10740, 10740, 11760, 12780, 13800, 13800, 13800,
                               13800, 13800}));
  EXPECT_EQ(Values(period[2].begin() + 4, period[2].begin() + 8), (Values{4608, 4604, 4600, 4596}));
  EXPECT_EQ(Values(offset[2].begin() + 4, offset[2].begin() + 8), (Values{0, 0, 0, 0}));
  EXPECT_EQ(Values(phase[2].begin() + 4, phase[2].begin() + 8), (Values{0, 8, 16, 24}));
}

TEST(TickPitch, PortamentoDownGoesPastSixteenBits) {
  XmModuleSpec m = module_of(1, 31, {plain_instrument()});
  at(m, 0, 0) = {1, 1, 0, effect_porta_down, 0xFF};
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  ticks(song.get(), 31);
  EXPECT_EQ(channels[0].period, 7680 + 30 * 1020);
}

TEST(TickPitch, TonePortamentoStepsFourTimesItsSpeedAndStopsAtTheTarget) {
  XmModuleSpec m = module_of(3, 6, {plain_instrument()});
  for (int c = 0; c < 3; ++c) at(m, 0, c) = {c4, 1, 0, 0, 0};
  at(m, 0, 1) = {c4, 1, 0x30, 0, 0};
  at(m, 1, 0) = {50, 0, 0, effect_tone_porta, 0x05};
  at(m, 2, 0) = {c4, 0, 0, effect_tone_porta, 0x00};
  at(m, 1, 1) = {50, 0, 0, effect_tone_porta, 0x05};
  at(m, 2, 1) = {c4, 0, 0, effect_tone_porta_volume_slide, 0x02};  // speed 5 stays
  at(m, 1, 2) = {53, 0, 0, effect_tone_porta, 0x00};               // no speed yet: no glide
  at(m, 2, 2) = {0, 0, 0xF1, 0, 0};                                // column speed 16
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  ticks(song.get(), 6);
  std::vector<Values> period(3), volume(3), note(3), voice(3);
  for (int k = 0; k < 12; ++k) {
    tick(song.get());
    for (int c = 0; c < 3; ++c) {
      period[c].push_back(channels[c].period);
      volume[c].push_back(channels[c].volume);
      note[c].push_back(channels[c].note);
      voice[c].push_back(voice_of(channels[c]));
    }
  }
  const Values down = {4608, 4588, 4568, 4548, 4544, 4544};
  const Values up = {4544, 4564, 4584, 4604, 4608, 4608};
  EXPECT_EQ(period[0], concat({down, up}));
  EXPECT_EQ(period[1], concat({down, up}));
  EXPECT_EQ(volume[1], (Values{32, 32, 32, 32, 32, 32, 32, 30, 28, 26, 24, 22}));
  EXPECT_EQ(period[2],
            (Values{4608, 4608, 4608, 4608, 4608, 4608, 4608, 4544, 4480, 4416, 4352, 4352}));
  EXPECT_EQ(channels[2].porta_target, period_of(53));
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(note[c], Values(12, 48));  // the glide never takes the new note number
    EXPECT_EQ(voice[c], Values(12, c));  // and never restarts the sample
  }
}

TEST(TickPitch, VibratoOffsetsFromTheWaveformAndPhase) {
  XmModuleSpec m = module_of(4, 7, {plain_instrument()});
  constexpr uint8_t v = effect_vibrato;
  // Sine, speed 4, depth 15.
  at(m, 0, 0) = {c4, 1, 0, v, 0x4F};
  at(m, 1, 0) = {0, 0, 0, v, 0x00};
  at(m, 2, 0) = {c4, 1, 0, v, 0x00};  // the note reset puts the phase back to 0
  // Waveform 3 is a square for the vibrato; speed 15 shows the wrap.
  at(m, 0, 1) = {c4, 1, 0, ext, 0x43};
  at(m, 1, 1) = {0, 0, 0, v, 0xFF};
  // Volume column: speed 4, then depth 15; nothing on the row ticks.
  at(m, 0, 2) = {c4, 1, 0xA4, 0, 0};
  at(m, 1, 2) = {0, 0, 0xBF, 0, 0};
  at(m, 2, 2) = {0, 0, 0xBF, 0, 0};
  // Waveform nibble 4: a sine whose phase survives the note reset.
  at(m, 0, 3) = {c4, 1, 0, ext, 0x44};
  at(m, 1, 3) = {0, 0, 0, v, 0x4F};
  at(m, 2, 3) = {c4, 1, 0, v, 0x00};
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  std::vector<Values> offset(4), phase(4);
  for (int k = 0; k < 21; ++k) {
    tick(song.get());
    for (int c = 0; c < 4; ++c) {
      offset[c].push_back(channels[c].period_offset);
      phase[c].push_back(channels[c].vibrato_pos);
    }
  }
  // Phases 0, 0, 4, 8, 12, 16, 20 give a = 0, 0, 97, 181, 236, 255, 236; (a x 15) >> 5 with the
  // low two bits cleared; negative while the phase is at or above 0.
  const Values first = {0, 0, -44, -84, -108, -116, -108};
  const Values second = {-84, -84, -44, 0, 44, 84, 108};  // phases 24, 24, 28, -32, -28, -24, -20
  const Values silent(7, 0);
  EXPECT_EQ(offset[0], concat({first, second, first}));
  EXPECT_EQ(Values(phase[0].begin(), phase[0].begin() + 7), (Values{0, 4, 8, 12, 16, 20, 24}));
  EXPECT_EQ(Values(offset[1].begin(), offset[1].begin() + 14),
            concat({silent, {-116, -116, -116, -116, 116, 116, -116}}));
  EXPECT_EQ(Values(phase[1].begin() + 7, phase[1].begin() + 14),
            (Values{0, 15, 30, -19, -4, 11, 26}));
  EXPECT_EQ(offset[2], concat({silent, first, {0, -84, -44, 0, 44, 84, 108}}));
  EXPECT_EQ(offset[3], concat({silent, first, second}));
}

TEST(TickPitch, VibratoWaveformAmplitudes) {
  // Depth 128 makes the offset exactly 4 x a, so the amplitude can be read off.
  struct Case {
    uint8_t wave_control;
    int8_t pos;
    int32_t a;
  };
  const Case cases[] = {
      {0x00, 0, 0},     {0x00, 4, 97},    {0x00, 8, 181},  {0x00, 16, 255}, {0x00, 31, 25},
      {0x00, -16, 255}, {0x00, -32, 0},   {0x01, 0, 0},    {0x01, 1, 8},    {0x01, 31, 248},
      {0x01, -32, 255}, {0x01, -16, 127}, {0x01, -1, 7},   {0x02, 5, 255},  {0x02, -5, 255},
      {0x03, 0, 255},   {0x03, -32, 255}, {0x31, 16, 128}, {0x05, 16, 128}, {0x07, 3, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "wave 0x" << std::hex << int{c.wave_control} << std::dec
                                    << " pos " << int{c.pos});
    Channel ch{};
    ch.wave_control = c.wave_control;
    ch.vibrato_pos = c.pos;
    ch.vibrato_depth = 128;
    vibrato_offset(&ch);
    EXPECT_EQ(ch.period_offset, c.pos >= 0 ? -4 * c.a : 4 * c.a);
    EXPECT_EQ(ch.vibrato_pos, c.pos);  // the callers move the phase
    EXPECT_EQ(ch.update_flags, pitch_changed);
  }
  Channel ch{};
  ch.vibrato_pos = 16;
  ch.vibrato_depth = 15;
  ch.wave_control = 2;
  vibrato_offset(&ch);
  EXPECT_EQ(ch.period_offset, -116);  // (255 x 15) >> 5 = 119, low bits cleared
}

TEST(TickPitch, ArpeggioLinearAndAmiga) {
  XmSampleSpec tuned = sample_of(64, 128);
  tuned.finetune = 16;
  XmModuleSpec linear = module_of(2, 6, {plain_instrument()});
  at(linear, 0, 0) = {c4, 1, 0, effect_arpeggio, 0x37};
  at(linear, 0, 1) = {c4, 1, 0xAF, 0, 0};
  at(linear, 1, 1) = {0, 0, 0xBF, effect_arpeggio, 0x37};
  SongPtr song = start(linear);
  ASSERT_TRUE(song);
  const std::vector<Values> lin = play(song.get(), 12, period_offset_of);
  // 64 per semitone on ticks 1 and 2 of every three; tick 0 of the three keeps this tick's
  // offset: none, or the column vibrato's (phase 30: a = 49, (49 x 15) >> 5 = 22 -> 20).
  EXPECT_EQ(Values(lin[0].begin(), lin[0].begin() + 6), (Values{0, 192, 448, 0, 192, 448}));
  EXPECT_EQ(Values(lin[1].begin() + 6, lin[1].end()), (Values{0, 192, 448, -20, 192, 448}));

  XmModuleSpec amiga = module_of(1, 6, {instrument_of(tuned)});
  amiga.flags = 0;
  at(amiga, 0, 0) = {c4, 1, 0, effect_arpeggio, 0x37};
  song = start(amiga);
  ASSERT_TRUE(song);
  const std::vector<Values> ami = play(song.get(), 6, period_offset_of);
  // Finetune 16: amiga_period(16, 48) = 1712 - 16 x 97 / 128 = 1700; (16, 51) = 1429,
  // (16, 55) = 1134.
  EXPECT_EQ(channels[0].note_period, 1700);
  EXPECT_EQ(ami[0], (Values{0, 1429 - 1700, 1134 - 1700, 0, 1429 - 1700, 1134 - 1700}));
}

// ---------------------------------------------------------------------------------------------

TEST(TickTiming, RetriggerOnTicksThatAreMultiplesOfY) {
  XmModuleSpec m = module_of(3, 7, {plain_instrument()});
  at(m, 0, 0) = {c4, 1, 0x20, 0, 0};
  at(m, 1, 0) = {0, 0, 0, ext, 0x93};
  at(m, 0, 1) = {c4, 1, 0, 0, 0};
  at(m, 1, 1) = {0, 0, 0, ext, 0x90};
  at(m, 0, 2) = {c4, 1, 0, ext, 0x93};
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  std::vector<Values> trig(3), voice(3), flags(3);
  for (int k = 0; k < 14; ++k) {
    tick(song.get());
    for (int c = 0; c < 3; ++c) {
      trig[c].push_back(trigger_of(channels[c]));
      voice[c].push_back(voice_of(channels[c]));
      flags[c].push_back(channels[c].update_flags);
    }
  }
  const Values on_3_and_6 = {0, 0, 0, 8, 0, 0, 8};
  EXPECT_EQ(Values(trig[0].begin() + 7, trig[0].end()), on_3_and_6);
  EXPECT_EQ(Values(voice[0].begin() + 7, voice[0].end()), (Values{0, 0, 0, 32, 32, 32, 0}));
  EXPECT_EQ(flags[0][10], trigger | volume_changed | pitch_changed);
  EXPECT_EQ(channels[0].volume, 16);  // nothing is reset
  EXPECT_EQ(Values(trig[1].begin() + 7, trig[1].end()), Values(7, 0));
  EXPECT_EQ(Values(trig[2].begin(), trig[2].begin() + 7), (Values{8, 0, 0, 8, 0, 0, 8}));
  EXPECT_EQ(Values(voice[2].begin(), voice[2].begin() + 7), (Values{2, 2, 2, 34, 34, 34, 2}));
}

TEST(TickTiming, MultiRetrigIntervalThreeCodeSix) {
  XmModuleSpec m = module_of(1, 7, {plain_instrument()});
  at(m, 0, 0) = {c4, 1, 0x40, effect_multi_retrig, 0x63};
  at(m, 1, 0) = {0, 0, 0, effect_multi_retrig, 0x00};
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  Values volume, trig;
  for (int k = 0; k < 14; ++k) {
    tick(song.get());
    volume.push_back(channels[0].volume);
    trig.push_back(trigger_of(channels[0]));
  }
  EXPECT_EQ(volume, (Values{48, 48, 48, 32, 32, 32, 21, 21, 21, 21, 14, 14, 14, 9}));
  EXPECT_EQ(trig, (Values{8, 0, 0, 8, 0, 0, 8, 0, 0, 0, 8, 0, 0, 8}));
}

TEST(TickTiming, MultiRetrigVolumeCodes) {
  struct Case {
    int32_t from40, from9;
  };
  // Limited to 0..64; x 2 / 3 and x 3 / 2 round toward zero.
  const Case codes[16] = {
      {40, 9}, {39, 8},  {38, 7},  {36, 5},  {32, 1},  {24, 0},  {26, 6},  {20, 4},
      {40, 9}, {41, 10}, {42, 11}, {44, 13}, {48, 17}, {56, 25}, {60, 13}, {64, 18},
  };
  XmModuleSpec m = module_of(16, 2, {plain_instrument()});
  for (int c = 0; c < 16; ++c) {
    at(m, 0, c) = {c4, 1, 0x38, effect_multi_retrig, static_cast<uint8_t>(c << 4 | 1)};
    at(m, 1, c) = {0, 0, 0x19, effect_multi_retrig, 0x00};
  }
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  ticks(song.get(), 2);
  std::vector<int32_t> first, bits;
  for (int c = 0; c < 16; ++c) {
    first.push_back(channels[c].volume);
    bits.push_back(channels[c].update_flags & (volume_changed | trigger));
  }
  ticks(song.get(), 2);
  for (int c = 0; c < 16; ++c) {
    SCOPED_TRACE(testing::Message() << "code " << c);
    EXPECT_EQ(first[c], codes[c].from40);
    EXPECT_EQ(channels[c].volume, codes[c].from9);
    // Code 0 leaves the volume bit alone; every code triggers.
    EXPECT_EQ(bits[c], c == 0 ? trigger : trigger | volume_changed);
  }
}

TEST(TickTiming, NoteCutOnTickY) {
  XmModuleSpec m = module_of(4, 3, {plain_instrument()});
  const uint8_t params[] = {0xC0, 0xC3, 0xC2, 0xC1};
  for (int c = 0; c < 4; ++c) {
    at(m, 0, c) = {c4, 1, 0x38, 0, 0};
    at(m, 1, c) = {0, 0, 0, ext, params[c]};
  }
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  ticks(song.get(), 3);
  const std::vector<Values> v = play(song.get(), 3, volume_of);
  EXPECT_EQ(v[0], (Values{40, 40, 40}));  // EC0 never cuts
  EXPECT_EQ(v[1], (Values{40, 40, 40}));  // tick 3 never comes at speed 3
  EXPECT_EQ(v[2], (Values{40, 40, 0}));
  EXPECT_EQ(v[3], (Values{40, 0, 0}));
}

TEST(TickTiming, NoteDelayStartsTheNoteOnTickY) {
  XmModuleSpec m =
      module_of(4, 5, {instrument_of(sample_of(40, 100)), instrument_of(sample_of(20, 200))});
  const uint8_t params[] = {0xD2, 0xD0, 0xD5, 0xD7};
  for (int c = 0; c < 4; ++c) {
    at(m, 0, c) = {c4, 1, 0, 0, 0};
    at(m, 1, c) = {53, 2, 0x30, ext, params[c]};
  }
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  const Sample* old_sample = song->instruments[0].samples[0];
  const Sample* new_sample = song->instruments[1].samples[0];
  ticks(song.get(), 5);
  // Voice volume at channel volume 40: 40 x 64 x 65536 x 64 x 255 / 2^35 = 79.7 -> 79; at 32: 63.
  struct Tick {
    int32_t period, volume, panning, flags, voice;
    const Sample* sample;
    int32_t voice_volume, voice_panning;
  };
  const Tick old_note = {.period = 4608,
                         .volume = 40,
                         .panning = 100,
                         .flags = pitch_changed,
                         .voice = 0,
                         .sample = old_sample,
                         .voice_volume = 79,
                         .voice_panning = 100};
  const Tick new_note = {.period = 4352,
                         .volume = 32,
                         .panning = 200,
                         .flags = pitch_changed,
                         .voice = 32,
                         .sample = new_sample,
                         .voice_volume = 63,
                         .voice_panning = 200};
  const Tick start_tick = {.period = 4352,
                           .volume = 32,
                           .panning = 200,
                           .flags = pitch_changed | volume_changed | panning_changed | trigger,
                           .voice = 32,
                           .sample = new_sample,
                           .voice_volume = 63,
                           .voice_panning = 200};
  const Tick delayed[] = {old_note, old_note, start_tick, new_note, new_note};
  Channel& ch = channels[0];
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(testing::Message() << "tick " << k);
    tick(song.get());
    const Tick& e = delayed[k];
    // The note and instrument numbers change on the row tick.
    EXPECT_EQ(ch.note, 52);
    EXPECT_EQ(ch.instrument, 1);
    EXPECT_EQ(ch.note_period, 4352);
    EXPECT_EQ(ch.period, e.period);
    EXPECT_EQ(ch.volume, e.volume);
    EXPECT_EQ(ch.panning, e.panning);
    EXPECT_EQ(ch.update_flags, e.flags);
    EXPECT_EQ(voice_of(ch), e.voice);
    EXPECT_EQ(ch.voice->sample, e.sample);
    EXPECT_EQ(ch.voice->volume, e.voice_volume);
    EXPECT_EQ(ch.voice->panning, e.voice_panning);
    for (int c = 1; c < 4; ++c) {
      SCOPED_TRACE(testing::Message() << "never starting, channel " << c);
      const Channel& never = channels[c];
      EXPECT_EQ(never.note, 52);
      EXPECT_EQ(never.period, 4608);
      EXPECT_EQ(never.volume, 40);
      EXPECT_EQ(never.panning, 100);
      EXPECT_EQ(never.update_flags, pitch_changed);
      EXPECT_EQ(voice_of(never), c);
      EXPECT_EQ(never.voice->sample, old_sample);
      EXPECT_EQ(never.voice->volume, 79);
    }
  }
}

TEST(TickTiming, NoteDelayHoldsTheVoiceWhileAColumnSlideMovesTheChannel) {
  XmModuleSpec m =
      module_of(1, 5, {instrument_of(sample_of(40, 100)), instrument_of(sample_of(20, 200))});
  at(m, 0, 0) = {c4, 1, 0, 0, 0};
  at(m, 1, 0) = {53, 2, 0x62, ext, 0xD2};
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  ticks(song.get(), 5);
  Values volume, voice_volume;
  for (int k = 0; k < 5; ++k) {
    tick(song.get());
    volume.push_back(channels[0].volume);
    voice_volume.push_back(channels[0].voice->volume);
  }
  // Row tick: the column's -2 is undone with the volume. Tick 1 slides the old note's channel
  // volume only. Tick 2: 38 - 2, then the reset to 20 and the column again: 18. After that the
  // channel slides on but the voice keeps 18 x 255 / 128 = 35.
  EXPECT_EQ(volume, (Values{40, 38, 18, 16, 14}));
  EXPECT_EQ(voice_volume, (Values{79, 79, 35, 35, 35}));
}

// ---------------------------------------------------------------------------------------------

TEST(EnvelopeWalk, SustainLoopsLEffectFadeOutAndPanning) {
  XmInstrumentSpec sustain = plain_instrument();
  sustain.volume_envelope.points = {{0, 64}, {10, 32}, {20, 0}};
  sustain.volume_envelope.sustain_point = 1;
  sustain.volume_envelope.flags = envelope_on | envelope_sustain;
  sustain.fadeout = 100;
  XmInstrumentSpec looping = plain_instrument();
  looping.volume_envelope.points = {{0, 0}, {4, 40}, {8, 20}, {12, 60}, {16, 10}};
  looping.volume_envelope.loop_start = 1;
  looping.volume_envelope.loop_end = 3;
  looping.volume_envelope.flags = envelope_on | envelope_loop;
  XmInstrumentSpec still_loop = looping;
  still_loop.volume_envelope.loop_start = 2;
  still_loop.volume_envelope.loop_end = 2;
  XmInstrumentSpec peak = plain_instrument();
  peak.volume_envelope.points = {{0, 0}, {10, 40}, {20, 0}};
  peak.volume_envelope.flags = envelope_on;
  XmInstrumentSpec fading = plain_instrument();
  fading.fadeout = 1000;
  XmInstrumentSpec panned = plain_instrument();
  panned.panning_envelope.points = {{0, 32}, {4, 64}};
  panned.panning_envelope.flags = envelope_on;

  XmInstrumentSpec last_loop = plain_instrument();
  last_loop.volume_envelope.points = {{0, 0}, {4, 40}, {8, 20}};
  last_loop.volume_envelope.loop_start = 1;
  last_loop.volume_envelope.loop_end = 2;
  last_loop.volume_envelope.flags = envelope_on | envelope_loop;
  // The loop is checked first, so a sustain point on the loop end never holds.
  XmInstrumentSpec sustained_loop = last_loop;
  sustained_loop.volume_envelope.sustain_point = 2;
  sustained_loop.volume_envelope.flags = envelope_on | envelope_loop | envelope_sustain;

  XmModuleSpec m = module_of(
      8, 6, {sustain, looping, still_loop, peak, fading, panned, last_loop, sustained_loop});
  for (int c = 0; c < 8; ++c) at(m, 0, c) = {c4, static_cast<uint8_t>(c + 1), 0, 0, 0};
  at(m, 3, 0) = {key_off, 0, 0, 0, 0};
  at(m, 3, 4) = {key_off, 0, 0, 0, 0};
  constexpr uint8_t l = effect_set_envelope_position;
  at(m, 1, 3) = {0, 0, 0, l, 10};
  at(m, 2, 3) = {0, 0, 0, l, 30};
  at(m, 4, 3) = {0, 0, 0, l, 5};
  SongPtr song = start(m);
  ASSERT_TRUE(song);

  constexpr int n = 60;
  std::vector<Values> env(8), done(8), point(8), fade(8), pan(8);
  for (int k = 0; k < n; ++k) {
    tick(song.get());
    for (int c = 0; c < 8; ++c) {
      env[c].push_back(channels[c].vol_env_volume);
      done[c].push_back(channels[c].vol_env_done);
      point[c].push_back(channels[c].vol_env_point);
      fade[c].push_back(channels[c].fadeout_volume);
      pan[c].push_back(channels[c].pan_env_panning);
    }
  }
  const auto first = [](const Values& v, int count) {
    return Values(v.begin(), v.begin() + count);
  };

  {
    SCOPED_TRACE("sustain on point 1, key-off at tick 18");
    // 3.2 per tick from 64, rounded down; holds at 32; after the key-off the same slope to 0.
    EXPECT_EQ(first(env[0], 36),
              (Values{64, 60, 57, 54, 51, 48, 44, 41, 38, 35, 32, 32, 32, 32, 32, 32, 32, 32,
                      32, 28, 25, 22, 19, 16, 12, 9,  6,  3,  0,  0,  0,  0,  0,  0,  0,  0}));
    EXPECT_EQ(done[0][27], 0);
    EXPECT_EQ(done[0][28], 1);
    // Fade-out 100 in the file, 200 per tick from the key-off's row tick on.
    EXPECT_EQ(fade[0][17], 65536);
    EXPECT_EQ(fade[0][18], 65336);
    EXPECT_EQ(fade[0][19], 65136);
    EXPECT_EQ(fade[0][n - 1], 65536 - 200 * (n - 18));
  }
  {
    SCOPED_TRACE("loop from point 1 to point 3");
    const Values cycle = {40, 35, 30, 25, 20, 30, 40, 50};
    Values expected = {0, 10, 20, 30};
    while (static_cast<int>(expected.size()) < n)
      expected.push_back(cycle[(expected.size() - 4) % 8]);
    EXPECT_EQ(env[1], expected);
    EXPECT_EQ(done[1], Values(n, 0));
    EXPECT_LE(*std::max_element(point[1].begin(), point[1].end()), 3);
  }
  {
    SCOPED_TRACE("loop start equal to loop end runs on to the end");
    Values expected = {0, 10, 20, 30, 40, 35, 30, 25, 20, 30, 40, 50, 60, 47, 35, 22, 10};
    expected.resize(n, 10);
    EXPECT_EQ(env[2], expected);
    EXPECT_EQ(done[2][15], 0);
    EXPECT_EQ(done[2][16], 1);
  }
  {
    SCOPED_TRACE("L 10 at tick 6, L 30 at tick 12, L 5 at tick 24");
    // L 10 lands on point 1 itself: the next walk compares tick 10 and starts the way down.
    EXPECT_EQ(first(env[3], 32),
              (Values{0, 4, 8, 12, 16, 20, 40, 40, 36, 32, 28, 24, 0,  0,  0,  0,
                      0, 0, 0, 0,  0,  0,  0,  0,  20, 24, 28, 32, 36, 40, 40, 36}));
    EXPECT_EQ(done[3][12], 1);
    EXPECT_EQ(done[3][24], 0);  // L takes the done flag back
  }
  {
    SCOPED_TRACE("no envelope, fade-out 1000: 2000 per tick to 0");
    EXPECT_EQ(env[4][17], 64);
    EXPECT_EQ(env[4][18], 0);  // the key-off silences at once without an envelope
    EXPECT_EQ(fade[4][17], 65536);
    EXPECT_EQ(fade[4][18], 63536);
    EXPECT_EQ(fade[4][18 + 31], 1536);
    EXPECT_EQ(fade[4][18 + 32], 0);
    EXPECT_EQ(fade[4][n - 1], 0);
  }
  {
    SCOPED_TRACE("a loop ending on the last point loops for ever");
    const Values cycle = {40, 35, 30, 25};
    Values expected = {0, 10, 20, 30};
    while (static_cast<int>(expected.size()) < n) expected.push_back(cycle[expected.size() % 4]);
    EXPECT_EQ(env[6], expected);
    EXPECT_EQ(done[6], Values(n, 0));
    EXPECT_EQ(env[7], expected);
  }
  {
    SCOPED_TRACE("panning envelope");
    EXPECT_EQ(first(pan[5], 8), (Values{32, 40, 48, 56, 64, 64, 64, 64}));
    EXPECT_EQ(channels[5].pan_env_done, 1);
    EXPECT_EQ(pan[0], Values(n, 32));  // no panning envelope: the centre from the reset
  }
}

// An envelope of one point is on: it holds that point's value, and a key-off only releases
// the note to its fade-out, so with fade-out 0 the note rings on. Only an envelope without
// points is taken as none, and then a key-off silences the note at once.
TEST(EnvelopeWalk, OnePointHoldsThroughTheKeyOffNoPointsIsNone) {
  XmInstrumentSpec held = plain_instrument();
  held.volume_envelope.points = {{0, 48}};
  held.volume_envelope.flags = envelope_on;
  XmInstrumentSpec late = plain_instrument();
  late.volume_envelope.points = {{5, 48}};
  late.volume_envelope.flags = envelope_on | envelope_sustain | envelope_loop;
  XmInstrumentSpec none = plain_instrument();
  none.volume_envelope.flags = envelope_on | envelope_sustain;
  XmInstrumentSpec panned = plain_instrument();
  panned.panning_envelope.points = {{0, 10}};
  panned.panning_envelope.flags = envelope_on;

  XmModuleSpec m = module_of(4, 6, {held, late, none, panned});
  for (int c = 0; c < 4; ++c) {
    at(m, 0, c) = {c4, static_cast<uint8_t>(c + 1), 0, 0, 0};
    at(m, 3, c) = {key_off, 0, 0, 0, 0};  // tick 18
  }
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(song->instruments[c].volume_envelope_flags & envelope_on, c < 2 ? envelope_on : 0)
        << "instrument " << c + 1;
  }
  EXPECT_EQ(song->instruments[3].panning_envelope_flags, envelope_on);

  constexpr int n = 40;
  constexpr int key_off_tick = 18;
  std::vector<Values> env(4), volume(4), left(4), pan(4);
  for (int k = 0; k < n; ++k) {
    tick(song.get());
    for (int c = 0; c < 4; ++c) {
      env[c].push_back(channels[c].vol_env_volume);
      volume[c].push_back(channels[c].voice->volume);
      left[c].push_back(channels[c].voice->volume_left);
      pan[c].push_back(channels[c].voice->panning);
    }
  }
  const auto from = [](const Values& v, int first) { return Values(v.begin() + first, v.end()); };

  // 64 x 48 x 65536 x 64 x 255 / 2^35 = 95.6: voice volume 95, at panning 128 left 47.
  EXPECT_EQ(env[0], Values(n, 48)) << "one point at tick 0";
  EXPECT_EQ(volume[0], Values(n, 95));
  EXPECT_EQ(from(left[0], key_off_tick), Values(n - key_off_tick, 47)) << "still sounding";
  EXPECT_EQ(channels[0].vol_env_done, 1);
  EXPECT_EQ(channels[0].fadeout_volume, 65536);  // fade-out 0: the level stays

  // Before its tick the walker holds the value the channel started with (0 on a fresh
  // channel); the loop and sustain of a lone point change nothing.
  EXPECT_EQ(env[1], concat({Values(5, 0), Values(n - 5, 48)})) << "one point at tick 5";
  EXPECT_EQ(from(volume[1], 5), Values(n - 5, 95));

  EXPECT_EQ(env[2], concat({Values(key_off_tick, 64), Values(n - key_off_tick, 0)}))
      << "no points: the key-off silences at once";
  EXPECT_EQ(from(volume[2], key_off_tick), Values(n - key_off_tick, 0));

  // Panning 128 + ((10 - 32) x 128) / 32 = 40, before and after the key-off.
  EXPECT_EQ(pan[3], Values(n, 40)) << "one panning point";
  EXPECT_EQ(channels[3].pan_env_done, 1);
  EXPECT_EQ(from(volume[3], key_off_tick), Values(n - key_off_tick, 0))
      << "no volume envelope: the key-off silences";
}

// ---------------------------------------------------------------------------------------------

TEST(TickAutoVibrato, SweepAndWaveformOverTicks) {
  XmInstrumentSpec swept = plain_instrument();
  swept.vibrato_type = 1;  // square: +64 below phase 128
  swept.vibrato_sweep = 4;
  swept.vibrato_depth = 8;
  swept.vibrato_rate = 0;
  XmInstrumentSpec ramp = plain_instrument();
  ramp.vibrato_type = 2;
  ramp.vibrato_depth = 16;
  ramp.vibrato_rate = 32;
  XmModuleSpec m = module_of(2, 8, {swept, ramp});
  at(m, 0, 0) = {c4, 1, 0, 0, 0};
  at(m, 1, 0) = {c4, 1, 0, 0, 0};
  at(m, 0, 1) = {c4, 2, 0, 0, 0};
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  const std::vector<Values> offset = play(song.get(), 16, period_offset_of);
  // 64 x 8 = 512 at full depth, scaled by 0/4 .. 4/4 and shifted down by 6.
  const Values sweep = {0, 2, 4, 6, 8, 8, 8, 8};
  EXPECT_EQ(offset[0], concat({sweep, sweep}));
  // Phases 0, 32, .. 224: a = 0, -16, -32, -48, 64, 48, 32, 16; times 16, shifted by 6.
  const Values cycle = {0, -4, -8, -12, 16, 12, 8, 4};
  EXPECT_EQ(offset[1], concat({cycle, cycle}));
}

TEST(TickAutoVibrato, StepAmplitudesAndRounding) {
  struct Case {
    uint8_t type;
    int32_t pos;
    uint8_t depth, sweep;
    int32_t sweep_count;
    int32_t offset;
  };
  const Case cases[] = {
      // Depth 64 makes the offset the amplitude itself.
      {0, 0, 64, 0, 0, 0},
      {0, 32, 64, 0, 0, 45},
      {0, 64, 64, 0, 0, 63},
      {0, 128, 64, 0, 0, 0},
      {0, 160, 64, 0, 0, -45},
      {0, 192, 64, 0, 0, -63},
      {0, 255, 64, 0, 0, -1},
      {1, 0, 64, 0, 0, 64},
      {1, 127, 64, 0, 0, 64},
      {1, 128, 64, 0, 0, -64},
      {1, 255, 64, 0, 0, -64},
      {2, 0, 64, 0, 0, 0},
      {2, 64, 64, 0, 0, -32},
      {2, 127, 64, 0, 0, -64},
      {2, 128, 64, 0, 0, 64},
      {2, 255, 64, 0, 0, 0},
      {3, 0, 64, 0, 0, 0},
      {3, 64, 64, 0, 0, 32},
      {3, 127, 64, 0, 0, 63},
      {3, 128, 64, 0, 0, 64},
      {3, 129, 64, 0, 0, -64},
      {3, 255, 64, 0, 0, -1},
      // Types above 3 are not defined: no auto-vibrato.
      {4, 0, 64, 0, 0, 0},
      {4, 64, 64, 0, 0, 0},
      {255, 32, 64, 0, 0, 0},
      // The shift rounds toward minus infinity: -1 >> 6 = -1.
      {2, 1, 1, 0, 0, -1},
      // The sweep division rounds toward zero: -8256 x 1 / 128 = -64.5 -> -64, >> 6 = -1.
      {1, 128, 129, 128, 1, -1},
      {1, 0, 129, 128, 1, 1},  // 8256 / 128 = 64.5 -> 64 -> 1
      {1, 0, 8, 4, 2, 4},      // half depth
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "type " << int{c.type} << " pos " << c.pos << " depth " << int{c.depth}
                 << " sweep " << c.sweep_count << "/" << int{c.sweep});
    Instrument in{};
    in.vibrato_type = c.type;
    in.vibrato_depth = c.depth;
    in.vibrato_sweep = c.sweep;
    in.vibrato_rate = 200;
    Channel ch{};
    ch.autovib_pos = c.pos;
    ch.autovib_sweep = c.sweep_count;
    ch.period_offset = 1000;  // added to, not replaced
    auto_vibrato_step(&ch, &in);
    EXPECT_EQ(ch.period_offset, 1000 + c.offset);
    EXPECT_EQ(ch.autovib_pos, (c.pos + 200) % 256);
    EXPECT_EQ(ch.autovib_sweep, c.sweep == 0 ? 0 : std::min<int32_t>(c.sweep_count + 1, c.sweep));
    EXPECT_EQ(ch.update_flags, pitch_changed);
  }
}

// ---------------------------------------------------------------------------------------------

TEST(TickPanning, PanningSlideStopsAtTheEndsAndKeepsItsMemory) {
  XmModuleSpec m = module_of(1, 4, {plain_instrument()});
  constexpr uint8_t p = effect_panning_slide;
  at(m, 0, 0) = {c4, 1, 0, effect_set_panning, 250};
  at(m, 1, 0) = {0, 0, 0, p, 0x20};
  at(m, 2, 0) = {0, 0, 0, p, 0x00};
  at(m, 3, 0) = {0, 0, 0, p, 0x03};
  at(m, 4, 0) = {0, 0, 0, p, 0x23};  // the high nibble wins
  at(m, 5, 0) = {0, 0, 0, p, 0x00};
  SongPtr song = start(m);
  ASSERT_TRUE(song);
  ticks(song.get(), 4);
  EXPECT_EQ(play(song.get(), 20, panning_of)[0],
            (Values{250, 252, 254, 255, 255, 255, 255, 255, 255, 252,
                    249, 246, 246, 248, 250, 252, 252, 254, 255, 255}));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

// Kxx releases the key on tick xx of its row, counted through a pattern delay; K00 on the row
// tick; a tick the row never reaches releases nothing. The envelope holds 64 at its sustain
// point until the release, then falls 10 a tick from the tick after it; the fade-out takes
// 200 a tick from the release tick on.
TEST(KeyOffEffect, ReleasesOnItsTick) {
  XmInstrumentSpec held = plain_instrument();
  held.volume_envelope.points = {{0, 64}, {6, 4}};
  held.volume_envelope.sustain_point = 0;
  held.volume_envelope.flags = envelope_on | envelope_sustain;
  held.fadeout = 100;
  XmInstrumentSpec bare = plain_instrument();
  bare.fadeout = 100;
  struct Case {
    const char* what;
    uint8_t note;
    uint8_t instrument;
    uint8_t param;
    uint8_t pattern_delay;  // EEy on the other channel
    int release_tick;       // -1: never within the row
  };
  const Case cases[] = {
      {"K00 on the row tick", c4, 1, 0x00, 0, 0},
      {"K03 at speed 6", c4, 1, 0x03, 0, 3},
      {"K05 on the row's last tick", c4, 1, 0x05, 0, 5},
      {"K06 is past the row", c4, 1, 0x06, 0, -1},
      {"K09 at speed 6", c4, 1, 0x09, 0, -1},
      {"K08 in a row that EE1 makes 12 ticks long", c4, 1, 0x08, 1, 8},
      {"a key-off note beside K03 releases on the row tick", key_off, 0, 0x03, 0, 0},
      {"K03 without a volume envelope silences on tick 3", c4, 2, 0x03, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XmModuleSpec m = module_of(2, 6, {held, bare});
    if (c.note == key_off) at(m, 0, 0) = {c4, 1, 0, 0, 0};
    const int row = c.note == key_off ? 1 : 0;
    at(m, row, 0) = {c.note, c.instrument, 0, effect_key_off, c.param};
    if (c.pattern_delay != 0) {
      at(m, row, 1) = {0, 0, 0, effect_extended,
                       static_cast<uint8_t>(extended_pattern_delay << 4 | c.pattern_delay)};
    }
    SongPtr song = start(m);
    ASSERT_TRUE(song);
    ticks(song.get(), row * 6);
    const int row_ticks = 6 * (1 + c.pattern_delay);
    Values released;
    Values fade;
    Values env;
    for (int k = 0; k <= row_ticks; ++k) {  // one more: the next row's tick changes nothing
      tick(song.get());
      released.push_back(channels[0].key_released);
      fade.push_back(channels[0].fadeout_volume);
      env.push_back(channels[0].vol_env_volume);
    }
    for (int k = 0; k <= row_ticks; ++k) {
      SCOPED_TRACE(k);
      const bool after = c.release_tick >= 0 && k >= c.release_tick;
      EXPECT_EQ(released[k], after ? 1 : 0);
      EXPECT_EQ(fade[k], after ? 65536 - 200 * (k - c.release_tick + 1) : 65536);
      if (c.instrument == 2) {
        EXPECT_EQ(env[k], after ? 0 : 64);
      } else if (c.note != key_off) {
        EXPECT_EQ(env[k], after && k > c.release_tick ? 64 - 10 * (k - c.release_tick) : 64);
      }
    }
  }
}
