#include "player/voice_update.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "player/channel.h"
#include "player/song.h"
#include "player/voice.h"

namespace {

constexpr int32_t int32_max = std::numeric_limits<int32_t>::max();
constexpr int32_t int32_min = std::numeric_limits<int32_t>::min();
constexpr uint64_t unit_step = uint64_t{1} << 32;

// The expected numbers below were worked out from the defining formulas by hand (in exact
// arithmetic, then rounded as stated), not by running this code:
//   P(k)   = trunc(13.375 x 2^((132 - k) / 12))
//   amiga  = P(n) + ((-f) x (P(n-1) - P(n))) / 128   for f < 0, n != 0
//            P(n) - (f x (P(n) - P(n+1))) / 128      otherwise, divisions toward zero
//   linear = 7680 - 64 n - f / 2
//   step   = floor(max(F, 100) x 2^32 / 44100)

// ---------------------------------------------------------------------------------------------

TEST(AmigaPeriod, NotesWithoutFinetune) {
  struct Case {
    int32_t note;
    int32_t period;
  };
  const Case cases[] = {
      {-12, 54784},              // an octave above note 0: exactly twice 27392
      {-1, 29020},  {0, 27392},  // 13.375 x 2^11, exact
      {1, 25854},   {2, 24403}, {12, 13696}, {47, 1813}, {48, 1712},  // 13.375 x 2^7
      {49, 1615},   {95, 113},  {96, 107},   {97, 100},  {108, 53},   // 53.5
      {111, 44},                                                      // 44.988 rounds down
      {120, 26},    {132, 13},  {143, 7},    {144, 6},   {200, 0},   {270, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(amiga_period(0, c.note), c.period);
  }
}

TEST(AmigaPeriod, FinetuneMovesTowardTheNeighbour) {
  struct Case {
    int8_t finetune;
    int32_t note;
    int32_t period;
  };
  const Case cases[] = {
      {64, 48, 1664},    // halfway to P(49) = 1615: 1712 - 6208 / 128 = 1712 - 48.5, toward zero
      {-64, 48, 1762},   // halfway to P(47) = 1813: 1712 + 6464 / 128
      {127, 48, 1616},   // 1712 - 12319 / 128
      {-128, 48, 1813},  // the whole gap: P(47)
      {1, 48, 1712},     // 97 / 128 rounds to nothing
      {-1, 48, 1712},    // 101 / 128 likewise
      {64, 95, 110},     // P(95) = 113, P(96) = 107
      {-64, 95, 116},    // P(94) = 120
      {-128, 111, 47},   // P(110) = 47
      {127, 111, 43},    // P(112) = 42
      {-128, 1, 27392},  // down to note 0
      {127, 0, 25867},   // 27392 - (127 x 1538) / 128
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "finetune " << int{c.finetune} << " note " << c.note);
    EXPECT_EQ(amiga_period(c.finetune, c.note), c.period);
  }
}

// Note 0 has no lower neighbour: the gap to note 1 is used with a negative factor, so the period
// grows past P(0). The numerator is negative here, the one place truncation differs from floor.
TEST(AmigaPeriod, NegativeFinetuneOnNoteZeroUsesTheGapAbove) {
  struct Case {
    int8_t finetune;
    int32_t period;
  };
  const Case cases[] = {
      {-1, 27404},    // -1538 / 128 = -12.02 truncates to -12 (floor: -13, giving 27405)
      {-64, 28161},   // the gap below, P(-1) = 29020, would give 28206
      {-127, 28917},  // -195326 / 128 = -1525.98 truncates to -1525
      {-128, 28930},  // 27392 + 1538
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.finetune});
    EXPECT_EQ(amiga_period(c.finetune, 0), c.period);
  }
}

// Periods of notes far outside any song saturate instead of overflowing.
TEST(AmigaPeriod, FarNotesSaturate) {
  EXPECT_EQ(amiga_period(0, int32_max), 0);
  EXPECT_EQ(amiga_period(127, int32_max), 0);
  EXPECT_EQ(amiga_period(-128, int32_max), 0);
  EXPECT_EQ(amiga_period(0, int32_min), int32_max);
  EXPECT_EQ(amiga_period(-128, int32_min), int32_max);
  EXPECT_EQ(amiga_period(127, int32_min), int32_max);
}

// ---------------------------------------------------------------------------------------------

TEST(NotePeriod, LinearTable) {
  Song song{};
  song.flags = flag_linear_frequencies;
  struct Case {
    int32_t note;
    int8_t finetune;
    int32_t period;
  };
  const Case cases[] = {
      {48, 0, 4608},
      {48, -35, 4625},  // -35 / 2 truncates to -17
      {48, 35, 4591},
      {48, -1, 4608},
      {48, 1, 4608},
      {0, 0, 7680},
      {0, -128, 7744},
      {95, 127, 1537},
      {120, 0, 0},
      {255, -128, -8576},  // beyond the keyboard
      {int32_max, 0, int32_min},
      {int32_min, 0, int32_max},  // saturated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "note " << c.note << " finetune " << int{c.finetune});
    EXPECT_EQ(note_period(&song, c.note, c.finetune), c.period);
  }
}

// Only bit 0 of the flags picks the table.
TEST(NotePeriod, AmigaTableWhenBitZeroIsClear) {
  for (const uint16_t flags : {uint16_t{0}, uint16_t{0xFFFE}}) {
    SCOPED_TRACE(flags);
    Song song{};
    song.flags = flags;
    EXPECT_EQ(note_period(&song, 48, 0), 1712);
    EXPECT_EQ(note_period(&song, 48, 64), 1664);
    EXPECT_EQ(note_period(&song, 0, -1), 27404);
    EXPECT_EQ(note_period(&song, 111, -128), 47);
  }
  Song linear{};
  linear.flags = 0xFFFF;
  EXPECT_EQ(note_period(&linear, 48, 64), 4576);
}

// ---------------------------------------------------------------------------------------------

void expect_voice_eq(const Voice& actual, const Voice& expected) {
  EXPECT_EQ(actual.index, expected.index);
  EXPECT_EQ(actual.volume, expected.volume);
  EXPECT_EQ(actual.panning, expected.panning);
  EXPECT_EQ(actual.start_offset, expected.start_offset);
  EXPECT_EQ(actual.sample, expected.sample);
  EXPECT_EQ(actual.volume_left, expected.volume_left);
  EXPECT_EQ(actual.volume_right, expected.volume_right);
  EXPECT_EQ(actual.position_int, expected.position_int);
  EXPECT_EQ(actual.position_frac, expected.position_frac);
  EXPECT_EQ(actual.step, expected.step);
  EXPECT_EQ(actual.direction, expected.direction);
  EXPECT_EQ(actual.ramp_target_left, expected.ramp_target_left);
  EXPECT_EQ(actual.ramp_target_right, expected.ramp_target_right);
  EXPECT_EQ(actual.current_left, expected.current_left);
  EXPECT_EQ(actual.current_right, expected.current_right);
  EXPECT_EQ(actual.ramp_step_left, expected.ramp_step_left);
  EXPECT_EQ(actual.ramp_step_right, expected.ramp_step_right);
  EXPECT_EQ(actual.ramp_frames_left, expected.ramp_frames_left);
}

// The state playback start leaves a voice in.
Voice idle_voice(int32_t index) {
  Voice v{};
  v.index = index;
  v.step = unit_step;
  return v;
}

class VoiceUpdateTest : public testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < voice_count; ++i) voices[i] = idle_voice(i);
    song.flags = flag_linear_frequencies;
    song.playback.global_volume = 64;
    old_sample.length = old_sample.loop_length = 5000;
    new_sample.loop_start = 200;
    new_sample.loop_length = 800;
    new_sample.length = 1000;
  }

  // Channel on voice `voice` at full volume with a neutral envelope.
  Channel channel_on(int voice) {
    Channel ch{};
    ch.voice = &voices[voice];
    ch.volume = 64;
    ch.vol_env_volume = 64;
    ch.fadeout_volume = 65536;
    ch.panning = 128;
    ch.pan_env_panning = 32;
    ch.period = 4608;
    return ch;
  }

  // A voice in the middle of a note, every field distinct.
  Voice sounding_voice(int32_t index) {
    Voice v{};
    v.index = index;
    v.volume = 100;
    v.panning = 40;
    v.start_offset = 77;
    v.sample = &old_sample;
    v.volume_left = 50;
    v.volume_right = 60;
    v.position_int = 1234;
    v.position_frac = 0x80000000u;
    v.step = 0x1'2345'6789u;
    v.direction = 2;
    v.ramp_target_left = 45;
    v.ramp_target_right = 55;
    v.current_left = 500 * 256;
    v.current_right = 600 * 256;
    v.ramp_step_left = 0.25f;
    v.ramp_step_right = -0.125f;
    v.ramp_frames_left = 17;
    return v;
  }

  Song song{};
  Sample old_sample{};
  Sample new_sample{};
};

TEST_F(VoiceUpdateTest, LinearPitch) {
  struct Case {
    int32_t period;
    int32_t offset;
    uint64_t step;
  };
  const Case cases[] = {
      {4608, 0, 814485521},     // 8363 Hz, whole part 0
      {4608, 768, 1628971042},  // the offset adds to the exponent: an octave up, 16726 Hz
      {3840, 0, 1628971042},    // the same octave through the period
      {2304, 0, 6515884171},    // 66904 Hz: whole part 1
      {4544, 0, 862889121},     // a semitone up: 8860.3 Hz, truncated
      {4608, 64, 862889121},    // the arpeggio's +64 per semitone
      {4608, -64, 768711493},   // 7893 Hz
      {30000, 0, 9739154},      // below 100 Hz plays at 100
      {int32_min, int32_max, 209146758107932},  // 2^inf saturates at int32 max Hz
      {int32_max, int32_min, 9739154},          // 2^-inf is 0 Hz, played at 100
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "period " << c.period << " offset " << c.offset);
    Channel ch = channel_on(0);
    ch.period = c.period;
    ch.period_offset = c.offset;
    ch.update_flags = pitch_changed;
    update_voice(&ch, &new_sample, &song);
    EXPECT_EQ(voices[0].step, c.step);
  }
}

TEST_F(VoiceUpdateTest, AmigaPitch) {
  song.flags = 0;
  struct Case {
    int32_t period;
    int32_t offset;
    uint64_t step;
  };
  const Case cases[] = {
      {1712, 0, 814388129},             // 14,317,056 / 1712 = 8362 Hz
      {856, 0, 1628873651},             // 16725 Hz
      {1712, 1712, 407194064},          // the offset adds to the period: 4181 Hz
      {1, 0, 1394360256122},            // 14,317,056 Hz, whole part 324
      {143166, 0, 9739154},             // exactly 100 Hz
      {143170, 0, 9739154},             // 99 Hz plays at 100
      {5, -10, 9739154},                // a negative sum gives a negative frequency: 100 Hz
      {-1, 0, 9739154},                 // likewise
      {int32_min, int32_min, 9739154},  // the exact sum -2^32 is not 0: 0 Hz, played at 100
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "period " << c.period << " offset " << c.offset);
    Channel ch = channel_on(0);
    ch.period = c.period;
    ch.period_offset = c.offset;
    ch.update_flags = pitch_changed;
    update_voice(&ch, &new_sample, &song);
    EXPECT_EQ(voices[0].step, c.step);
    EXPECT_EQ(ch.update_flags, pitch_changed);
  }
}

// Portamento past 0 must not divide by zero or reach an infinite frequency: the voice keeps its
// pitch and the pitch bit is dropped, in both tables; the other bits stay.
TEST_F(VoiceUpdateTest, ZeroPeriodSumKeepsThePitch) {
  for (const uint16_t flags : {uint16_t{0}, flag_linear_frequencies}) {
    SCOPED_TRACE(flags);
    song.flags = flags;
    voices[0].step = 123456789;
    Channel ch = channel_on(0);
    ch.period = 300;
    ch.period_offset = -300;
    ch.update_flags = pitch_changed | panning_changed;
    update_voice(&ch, &new_sample, &song);
    EXPECT_EQ(voices[0].step, 123456789u);
    EXPECT_EQ(ch.update_flags, panning_changed);
    EXPECT_EQ(voices[0].panning, 128);
  }
}

TEST_F(VoiceUpdateTest, FlagsAreLeftForTheNextPass) {
  voices[0] = sounding_voice(0);
  Channel ch = channel_on(0);
  const uint8_t all = pitch_changed | volume_changed | panning_changed | trigger | offset_past_end;
  ch.update_flags = all;
  update_voice(&ch, &new_sample, &song);
  EXPECT_EQ(ch.update_flags, all);
}

TEST_F(VoiceUpdateTest, Volume) {
  struct Case {
    int32_t volume;
    int32_t offset;
    int32_t envelope;
    int32_t fadeout;
    int32_t global;
    int32_t voice_panning;
    int32_t expected_volume;
    int32_t left;
    int32_t right;
  };
  const Case cases[] = {
      {64, 0, 64, 65536, 64, 128, 127, 63, 63},  // 127.5 rounds down
      {64, 0, 64, 65536, 64, 255, 127, 0, 127},
      {64, 0, 64, 65536, 64, 0, 127, 127, 0},
      {64, 0, 64, 65536, 64, 200, 127, 27, 99},
      {64, -32, 64, 65536, 64, 128, 63, 31, 31},  // tremolo offset counts
      {64, 0, 64, 32768, 64, 200, 63, 13, 49},
      {64, 0, 0, 65536, 64, 128, 0, 0, 0},
      {64, 0, 64, 65536, 0, 128, 0, 0, 0},
      {80, 0, 64, 65536, 64, 128, 159, 79, 79},  // set-volume above 64
      // Single-precision products: 3658 x 39564 rounds up to 144725120 and then x 27 to
      // 3907578368, which scales to 29.000002; the exact product gives 28.9999995.
      {62, 0, 59, 39564, 27, 0, 29, 29, 0},
      // Here the rounding goes down: exactly 22.0000001, in single precision 21.99999.
      {29, 0, 63, 39574, 41, 255, 21, 0, 21},
      // Toward zero for negative results (floor would give -2).
      {-1, 0, 64, 65536, 64, 0, -1, -1, 0},
      {0, -1, 64, 65536, 64, 128, -1, 0, 0},
      // Far out of range: the volume saturates, the gains are the same divisions.
      {int32_max, int32_max, int32_max, int32_max, int32_max, 128, int32_max, 1069531071,
       1077952575},
      {int32_min, int32_min, 64, 65536, 64, 128, int32_min, -1069531071, -1077952576},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "volume " << c.volume << "+" << c.offset << " env " << c.envelope << " fadeout "
                 << c.fadeout << " global " << c.global << " panning " << c.voice_panning);
    voices[0].panning = c.voice_panning;
    Channel ch = channel_on(0);
    ch.volume = c.volume;
    ch.volume_offset = c.offset;
    ch.vol_env_volume = c.envelope;
    ch.fadeout_volume = c.fadeout;
    ch.panning = 64;  // the split uses the voice's panning, not the channel's
    ch.update_flags = volume_changed;
    song.playback.global_volume = c.global;
    update_voice(&ch, &new_sample, &song);
    EXPECT_EQ(voices[0].volume, c.expected_volume);
    EXPECT_EQ(voices[0].volume_left, c.left);
    EXPECT_EQ(voices[0].volume_right, c.right);
    EXPECT_EQ(voices[0].panning, c.voice_panning);
  }
}

// Effect H changes the song's global volume; the voices follow only once a pass sets the bit.
TEST_F(VoiceUpdateTest, GlobalVolumeWaitsForVolumeChanged) {
  voices[0].volume = 127;
  voices[0].volume_left = 63;
  voices[0].volume_right = 63;
  song.playback.global_volume = 10;
  Channel ch = channel_on(0);
  ch.update_flags = pitch_changed;
  update_voice(&ch, &new_sample, &song);
  EXPECT_EQ(voices[0].volume, 127);
  EXPECT_EQ(voices[0].volume_left, 63);
  EXPECT_EQ(voices[0].volume_right, 63);

  ch.update_flags = volume_changed;
  update_voice(&ch, &new_sample, &song);
  EXPECT_EQ(voices[0].volume, 19);  // 10 / 64 of 127.5 is 19.9
}

TEST_F(VoiceUpdateTest, PanningEnvelope) {
  struct Case {
    int32_t panning;
    int32_t envelope;
    int32_t expected;
    int32_t left;
    int32_t right;
  };
  const Case cases[] = {
      {128, 32, 128, 63, 63},  // envelope centre: no change
      {128, 64, 255, 0, 127},  // 128 + (32 x 128) / 32 = 256, limited
      {128, 0, 0, 127, 0},
      {240, 48, 248, 3, 123},  // 240 + (16 x 16) / 32
      {255, 0, 254, 0, 126},   // the swing shrinks toward the edges
      {0, 64, 0, 127, 0},      // and vanishes at 0
      {100, 31, 97, 78, 48},   // -100 / 32 = -3.1 truncates to -3 (floor: 96)
      {300, 32, 255, 0, 127},  // a channel panning slid out of range is limited in the voice
      {-20, 64, 0, 127, 0},
      {int32_min, int32_max, 0, 127, 0},  // far out of range: no overflow, just limited
      {int32_max, int32_min, 255, 0, 127},
      {int32_min, int32_min, 255, 0, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "panning " << c.panning << " envelope " << c.envelope);
    voices[0].volume = 127;
    voices[0].panning = 17;
    Channel ch = channel_on(0);
    ch.panning = c.panning;
    ch.pan_env_panning = c.envelope;
    ch.update_flags = panning_changed;
    update_voice(&ch, &new_sample, &song);
    EXPECT_EQ(voices[0].panning, c.expected);
    EXPECT_EQ(voices[0].volume_left, c.left);
    EXPECT_EQ(voices[0].volume_right, c.right);
    EXPECT_EQ(voices[0].volume, 127);
    EXPECT_EQ(ch.panning, c.panning);
  }
}

// The volume step splits by the old panning; the panning step must then split the new volume,
// not the one the voice had before this pass.
TEST_F(VoiceUpdateTest, VolumeAndPanningTogether) {
  voices[0].volume = 10;
  voices[0].panning = 0;
  Channel ch = channel_on(0);
  ch.panning = 200;
  ch.update_flags = volume_changed | panning_changed;
  update_voice(&ch, &new_sample, &song);
  EXPECT_EQ(voices[0].volume, 127);
  EXPECT_EQ(voices[0].panning, 200);
  EXPECT_EQ(voices[0].volume_left, 27);
  EXPECT_EQ(voices[0].volume_right, 99);
}

TEST_F(VoiceUpdateTest, TriggerOnSilentVoiceStaysInPlace) {
  voices[5].start_offset = 100;
  voices[5].direction = 2;
  voices[5].position_frac = 9;
  voices[5].current_left = 3;
  voices[5].current_right = 4;
  voices[5].ramp_frames_left = 5;
  Channel ch = channel_on(5);
  ch.update_flags = trigger;
  update_voice(&ch, &new_sample, &song);
  ASSERT_EQ(ch.voice, &voices[5]);
  Voice expected = idle_voice(5);
  expected.sample = &new_sample;
  expected.position_int = 100;
  expected.direction = 1;
  expect_voice_eq(voices[5], expected);
  expect_voice_eq(voices[37], idle_voice(37));
}

// The new sample's loop end (loop_start + loop_length = 1000) bounds the start offset.
TEST_F(VoiceUpdateTest, StartOffsetAgainstTheLoopEnd) {
  struct Case {
    uint32_t loop_start;
    uint32_t loop_length;
    uint32_t offset;
    uint32_t position;
  };
  const Case cases[] = {
      {200, 800, 999, 999},
      {200, 800, 1000, 0},
      {200, 800, 5000, 0},
      {200, 800, 0, 0},
      {0, 0, 1, 0},  // the empty sample
      // The loop end is the exact sum; a 32-bit sum would wrap to 0x100 and drop the offset.
      {0xFFFFFF00u, 0x200u, 0x1000u, 0x1000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "loop end " << c.loop_start << "+" << c.loop_length << " offset " << c.offset);
    voices[5] = idle_voice(5);
    voices[5].start_offset = c.offset;
    new_sample.loop_start = c.loop_start;
    new_sample.loop_length = c.loop_length;
    Channel ch = channel_on(5);
    ch.update_flags = trigger;
    update_voice(&ch, &new_sample, &song);
    EXPECT_EQ(voices[5].position_int, c.position);
    EXPECT_EQ(voices[5].start_offset, 0u);
  }
}

// The old note plays on untouched but for zero targets, so the mixer ramps it out; the new note
// takes over the record (the start offset of effect 9 included) and ramps up from silence to
// the copied targets.
TEST_F(VoiceUpdateTest, TriggerWhileSoundingMovesToTheTwin) {
  const Voice before = sounding_voice(3);
  voices[3] = before;
  Channel ch = channel_on(3);
  ch.update_flags = trigger;
  update_voice(&ch, &new_sample, &song);
  ASSERT_EQ(ch.voice, &voices[35]);

  Voice old_note = before;
  old_note.volume = 0;
  old_note.volume_left = 0;
  old_note.volume_right = 0;
  {
    SCOPED_TRACE("old voice");
    expect_voice_eq(voices[3], old_note);
  }

  Voice new_note = before;
  new_note.index = 35;
  new_note.sample = &new_sample;
  new_note.position_int = 77;
  new_note.position_frac = 0;
  new_note.direction = 1;
  new_note.start_offset = 0;
  new_note.current_left = 0;
  new_note.current_right = 0;
  new_note.ramp_frames_left = 0;
  {
    SCOPED_TRACE("twin");
    expect_voice_eq(voices[35], new_note);
  }
}

// Pitch, volume and panning of the same pass go to the new voice only.
TEST_F(VoiceUpdateTest, TriggerWithNewSettingsAppliesThemToTheTwin) {
  song.flags = 0;
  voices[3] = sounding_voice(3);
  Channel ch = channel_on(3);
  ch.period = 1712;
  ch.panning = 255;
  ch.update_flags = trigger | pitch_changed | volume_changed | panning_changed;
  update_voice(&ch, &new_sample, &song);
  ASSERT_EQ(ch.voice, &voices[35]);
  EXPECT_EQ(voices[35].step, 814388129u);
  EXPECT_EQ(voices[35].volume, 127);
  EXPECT_EQ(voices[35].panning, 255);
  EXPECT_EQ(voices[35].volume_left, 0);
  EXPECT_EQ(voices[35].volume_right, 127);
  EXPECT_EQ(voices[3].step, sounding_voice(3).step);
  EXPECT_EQ(voices[3].panning, 40);
  EXPECT_EQ(voices[3].volume, 0);
  EXPECT_EQ(voices[3].volume_left, 0);
  EXPECT_EQ(voices[3].volume_right, 0);
}

TEST_F(VoiceUpdateTest, TwinIsThirtyTwoPlacesAway) {
  struct Case {
    int from;
    int to;
  };
  const Case cases[] = {{40, 8}, {3, 35}, {0, 32}, {31, 63}, {32, 0}, {63, 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    SetUp();
    voices[c.from] = sounding_voice(c.from);
    Channel ch = channel_on(c.from);
    ch.update_flags = trigger;
    update_voice(&ch, &new_sample, &song);
    EXPECT_EQ(ch.voice, &voices[c.to]);
    EXPECT_EQ(voices[c.to].index, c.to);
    EXPECT_EQ(voices[c.from].index, c.from);
  }
}

// Each note that starts while the last one sounds swaps the pair; the copied index must have
// been set back, or the second hand-over would land on the voice itself.
TEST_F(VoiceUpdateTest, NotesAlternateWithinThePair) {
  voices[3] = sounding_voice(3);
  Channel ch = channel_on(3);
  ch.update_flags = trigger;
  update_voice(&ch, &new_sample, &song);
  ASSERT_EQ(ch.voice, &voices[35]);
  update_voice(&ch, &old_sample, &song);
  ASSERT_EQ(ch.voice, &voices[3]);
  EXPECT_EQ(voices[3].index, 3);
  EXPECT_EQ(voices[3].sample, &old_sample);
  EXPECT_EQ(voices[35].sample, &new_sample);
  EXPECT_EQ(voices[35].volume_left, 0);
}

// A voice whose index names no mixed voice cannot have a twin; the note restarts in place
// rather than writing outside the table.
TEST_F(VoiceUpdateTest, CorruptIndexRestartsInPlace) {
  for (const int32_t index : {300, 96, -40, int32_min, int32_max}) {
    SCOPED_TRACE(index);
    SetUp();
    voices[10] = sounding_voice(index);
    Channel ch = channel_on(10);
    ch.update_flags = trigger;
    update_voice(&ch, &new_sample, &song);
    EXPECT_EQ(ch.voice, &voices[10]);
    EXPECT_EQ(voices[10].sample, &new_sample);
    EXPECT_EQ(voices[10].position_int, 77u);
    expect_voice_eq(voices[42], idle_voice(42));
  }
}

// An offset beyond the loop end restarts the voice's sample from its beginning.
TEST_F(VoiceUpdateTest, OffsetPastEndRewindsTheVoice) {
  voices[4] = sounding_voice(4);
  voices[4].position_int = 500;
  voices[4].position_frac = 7;
  voices[4].start_offset = 300;
  Channel ch = channel_on(4);
  ch.update_flags = offset_past_end;
  update_voice(&ch, &new_sample, &song);
  ASSERT_EQ(ch.voice, &voices[4]);
  Voice expected = sounding_voice(4);
  expected.position_int = 0;
  expected.position_frac = 0;
  expected.start_offset = 0;
  expect_voice_eq(voices[4], expected);
}

}  // namespace
