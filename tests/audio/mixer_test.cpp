#include "audio/mixer.h"

#include <gtest/gtest.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <vector>

#include "audio/mixer_reference.h"
#include "audio/settings.h"
#include "player/song.h"
#include "player/voice.h"

namespace {

constexpr uint64_t one = uint64_t{1} << 32;  // 1.0 in position and step units
constexpr float gain_scale = 0.003921569f;   // 1/255 as the mixer uses it
constexpr float untouched = -7.25f;          // a slot value no voice below produces

uint64_t fixed(double value) { return static_cast<uint64_t>(value * 4294967296.0); }

uint64_t position_of(const Voice& v) { return uint64_t{v.position_int} << 32 | v.position_frac; }

void set_position(Voice& v, uint64_t position) {
  v.position_int = static_cast<uint32_t>(position >> 32);
  v.position_frac = static_cast<uint32_t>(position);
}

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// Rounds to single precision (through the intrinsic or a volatile: g++ 12 at -O2 can drop a
// plain double-float-double round trip when it pairs two of them).
double single(double x) {
#if defined(__SSE2__)
  return _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), _mm_set_sd(x)));
#else
  volatile float rounded = static_cast<float>(x);
  return rounded;
#endif
}

// The gains the mixer forms: a ramp's start from a current gain, a ramp step for a change of
// d, the constant gain of a volume.
double start_gain(uint32_t current) { return single(current * 0.00390625 * double{gain_scale}); }
double ramp_step(int32_t d) { return single(d * double{gain_scale} * double{inverse_ramp_length}); }
double constant_gain(int32_t volume) { return single(volume * double{gain_scale}); }

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    audio_compute_settings();
    // As playback start leaves the table.
    std::memset(voices, 0, sizeof voices);
    for (int i = 0; i < voice_count; ++i) {
      voices[i].index = i;
      voices[i].step = one;
    }
  }

  // A sample of the given values with its eight padding entries as the loader leaves them:
  // zero, except the loop seam value just after the loop.
  Sample* add_sample(std::vector<int16_t> values, uint8_t loop_mode, uint32_t loop_start = 0,
                     uint32_t loop_length = 0) {
    const uint32_t length = static_cast<uint32_t>(values.size());
    if (loop_mode == loop_none) {
      loop_start = 0;
      loop_length = length;
    }
    values.resize(length + 8, 0);
    const uint32_t loop_end = loop_start + loop_length;
    if (loop_mode == loop_forward) values[loop_end] = values[loop_start];
    if (loop_mode == loop_pingpong) values[loop_end] = values[loop_end - 1];
    data_.push_back(std::move(values));
    Sample s{};
    s.data = length == 0 ? nullptr : data_.back().data();
    s.length = length;
    s.loop_start = loop_start;
    s.loop_length = loop_length;
    s.bits = 16;
    s.loop_mode = loop_mode;
    samples_.push_back(s);
    return &samples_.back();
  }

  Sample* constant_sample(int16_t value, uint32_t length, uint8_t loop_mode,
                          uint32_t loop_start = 0, uint32_t loop_length = 0) {
    return add_sample(std::vector<int16_t>(length, value), loop_mode, loop_start, loop_length);
  }

  // A voice playing forward at settled gains (no ramp due).
  Voice& play(int index, const Sample* s, uint64_t position, uint64_t step, int32_t left = 255,
              int32_t right = 255) {
    Voice& v = voices[index];
    v.sample = s;
    set_position(v, position);
    v.step = step;
    v.direction = 1;
    v.volume_left = v.ramp_target_left = left;
    v.volume_right = v.ramp_target_right = right;
    v.current_left = static_cast<uint32_t>(left) * 256;
    v.current_right = static_cast<uint32_t>(right) * 256;
    return v;
  }

  // A voice as a note trigger leaves it: gains from silence, no ramp running.
  Voice& trigger(int index, const Sample* s, int32_t left, int32_t right) {
    Voice& v = play(index, s, 0, one, left, right);
    v.current_left = v.current_right = 0;
    v.ramp_frames_left = 0;
    return v;
  }

  static std::vector<float> block(int32_t frames, float fill = 0.0f) {
    return std::vector<float>(2 * static_cast<size_t>(frames), fill);
  }

 private:
  std::deque<std::vector<int16_t>> data_;
  std::deque<Sample> samples_;
};

// --- Silent voices and empty calls ---------------------------------------------------------

TEST_F(MixerTest, SilentVoicesAddNothingAndKeepTheirRecords) {
  std::mt19937 random(7);
  for (Voice& v : voices) {
    // Whatever a silent voice holds stays as it is.
    auto* bytes = reinterpret_cast<unsigned char*>(&v);
    for (size_t i = 0; i < sizeof v; ++i) bytes[i] = static_cast<unsigned char>(random());
    v.sample = nullptr;
  }
  Voice before[voice_count];
  std::memcpy(before, voices, sizeof voices);
  std::vector<float> out = block(100, 3.5f);

  mix_voices(100, out.data());

  EXPECT_EQ(std::memcmp(before, voices, sizeof voices), 0);
  for (float slot : out) ASSERT_EQ(slot, 3.5f);
}

TEST_F(MixerTest, FadedOutVoiceMovesOnExactlyAsAnAudibleOne) {
  // A voice at zero targets and zero gains is not mixed frame by frame; it must still end,
  // loop and turn where it would. Its twin at gain 1 on one side is mixed, and takes the same
  // way through the sample.
  struct Case {
    const char* name;
    uint8_t loop_mode;
    uint64_t step;
  };
  const Case cases[] = {
      {"no loop", loop_none, fixed(1.37) | 1},
      {"forward loop, odd step", loop_forward, fixed(2.71) | 1},
      {"forward loop, even step", loop_forward, fixed(0.5)},
      {"ping-pong, odd step", loop_pingpong, fixed(3.3) | 1},
      {"ping-pong, step longer than the loop", loop_pingpong, fixed(150.25) | 1},
  };
  const int32_t blocks[] = {884, 1, 333, 884, 2, 884, 77};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Sample* s = constant_sample(1000, 3000, c.loop_mode, 1000, 100);
    Voice& silent = play(0, s, fixed(10.75), c.step, 0, 0);
    Voice& audible = play(1, s, fixed(10.75), c.step, 1, 0);
    for (int32_t frames : blocks) {
      std::vector<float> silent_out = block(frames);
      std::vector<float> audible_out = block(frames);
      Voice keep = audible;
      audible.sample = nullptr;  // one voice at a time
      mix_voices(frames, silent_out.data());
      audible = keep;
      keep = silent;
      silent.sample = nullptr;
      mix_voices(frames, audible_out.data());
      silent = keep;
      EXPECT_EQ(silent.sample, audible.sample);
      EXPECT_EQ(silent.position_int, audible.position_int);
      EXPECT_EQ(silent.position_frac, audible.position_frac);
      EXPECT_EQ(silent.direction, audible.direction);
      for (float slot : silent_out) ASSERT_EQ(bits(slot), bits(0.0f));
    }
  }
}

TEST_F(MixerTest, NoFramesChangeNothing) {
  const Sample* s = constant_sample(1000, 100, loop_forward, 0, 100);
  trigger(0, s, 255, 255);
  play(1, s, fixed(10.5), fixed(1.25));
  Voice before[voice_count];
  std::memcpy(before, voices, sizeof voices);

  for (int32_t frame_count : {0, -1, std::numeric_limits<int32_t>::min()}) {
    SCOPED_TRACE(frame_count);
    std::vector<float> out = block(4, untouched);
    mix_voices(frame_count, out.data());
    EXPECT_EQ(std::memcmp(before, voices, sizeof voices), 0);
    for (float slot : out) ASSERT_EQ(slot, untouched);
  }
}

// --- Frames to the boundary ----------------------------------------------------------------

TEST_F(MixerTest, SampleWithoutLoopEndsAfterItsLastValueMidBlock) {
  std::vector<int16_t> values(1000);
  for (int i = 0; i < 1000; ++i) values[i] = static_cast<int16_t>(i + 1);
  const Sample* s = add_sample(values, loop_none);
  Voice& v = play(0, s, 0, one);
  std::vector<float> out = block(1500, untouched);

  mix_voices(1500, out.data());

  // Gain 255 at whole positions: each frame adds its value exactly.
  for (int k = 0; k < 1000; ++k) {
    ASSERT_EQ(out[2 * k], static_cast<float>(untouched + (k + 1))) << k;
    ASSERT_EQ(out[2 * k + 1], static_cast<float>(untouched + (k + 1))) << k;
  }
  for (int k = 1000; k < 1500; ++k) ASSERT_EQ(out[2 * k], untouched) << k;
  EXPECT_EQ(v.sample, nullptr);
  EXPECT_EQ(v.position_int, 0u);
  EXPECT_EQ(v.position_frac, 0u);
}

TEST_F(MixerTest, FramesToTheBoundaryRoundUp) {
  // Step 1.5 from 0 toward a loop end at 10 takes ceil(10 / 1.5) = 7 frames: the 7th moves
  // to 10.5, which the loop (4 .. 10) takes back to 4.5.
  struct Case {
    int32_t frames;
    double position;
  };
  const Case cases[] = {{6, 9.0}, {7, 4.5}, {8, 6.0}};
  const Sample* s = constant_sample(100, 10, loop_forward, 4, 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    Voice& v = play(0, s, 0, fixed(1.5));
    std::vector<float> out = block(c.frames);
    mix_voices(c.frames, out.data());
    EXPECT_EQ(position_of(v), fixed(c.position));
  }
}

TEST_F(MixerTest, ZeroOrTinyStepCountsAs256HzAtTheBoundary) {
  // From 5.0 to the end at 10, 5 x 2^24 units of 2^-24 at 24,932,236 / 256 = 97,391 a frame:
  // 862 frames, then the sample ends. A step too small to show in units of 2^-24 counts the
  // same.
  const Sample* s = constant_sample(500, 10, loop_none);
  for (uint64_t step : {uint64_t{0}, uint64_t{100}}) {
    SCOPED_TRACE(step);
    Voice& v = play(0, s, fixed(5.0), step);
    std::vector<float> out = block(900, untouched);
    mix_voices(900, out.data());
    for (int k = 0; k < 862; ++k) ASSERT_EQ(out[2 * k], untouched + 500) << k;
    EXPECT_EQ(out[2 * 862], untouched);
    EXPECT_EQ(v.sample, nullptr);
  }
}

// --- Loops ---------------------------------------------------------------------------------

TEST_F(MixerTest, ForwardLoopGoesBackByTheLoopLength) {
  const Sample* s = constant_sample(100, 200, loop_forward, 100, 100);
  Voice& v = play(0, s, fixed(199.0), fixed(1.5));
  std::vector<float> out = block(1);
  mix_voices(1, out.data());
  EXPECT_EQ(position_of(v), fixed(100.5));
}

TEST_F(MixerTest, ForwardLoopFarPastItsEndLandsWhereRepeatedSubtractionWould) {
  // A position many loops past the end (a start offset the player would not give) comes back
  // in one step; a step of 0 keeps the frame that follows at the landing point.
  const Sample* s = constant_sample(100, 200, loop_forward, 100, 100);
  for (uint32_t start : {200u, 299u, 1000037u, 4000000000u}) {
    SCOPED_TRACE(start);
    uint32_t expected = start - 100;
    while (expected >= 200) expected -= 100;
    Voice& v = play(0, s, uint64_t{start} << 32 | 0x40000000, 0);
    std::vector<float> out = block(1);
    mix_voices(1, out.data());
    EXPECT_EQ(v.position_int, expected);
    EXPECT_EQ(v.position_frac, 0x40000000u);
    EXPECT_EQ(out[0], 100.0f);
  }
}

TEST_F(MixerTest, PingPongAtTheLoopEndTurnsOneUnitBelowIt) {
  std::vector<int16_t> values(200);
  for (int i = 0; i < 200; ++i) values[i] = static_cast<int16_t>(i);
  const Sample* s = add_sample(values, loop_pingpong, 100, 100);
  Voice& v = play(0, s, fixed(199.0), one);
  std::vector<float> out = block(1);

  mix_voices(1, out.data());

  EXPECT_EQ(out[0], 199.0f);
  EXPECT_EQ(v.position_int, 199u);
  EXPECT_EQ(v.position_frac, 0xFFFFFFFFu);
  EXPECT_EQ(v.direction, 2);
}

// The reflections as they are defined: one at the end the voice moves toward, then at the
// other end and back while the whole part lies outside the loop (signed comparisons).
uint64_t reflect_one_by_one(uint64_t position, int32_t& direction, uint32_t start,
                            uint32_t length) {
  const uint64_t s = uint64_t{start} << 32;
  const uint64_t e = uint64_t{start + length} << 32;
  bool at_end = direction == 1;
  for (;;) {
    if (at_end) {
      position = 2 * e - position - 1;
      direction = 2;
      if (static_cast<int32_t>(position >> 32) >= static_cast<int32_t>(start)) return position;
    } else {
      position = 2 * s - position - 1;
      direction = 1;
      if (static_cast<int32_t>(position >> 32) < static_cast<int32_t>(start + length)) {
        return position;
      }
    }
    at_end = !at_end;
  }
}

TEST_F(MixerTest, PingPongReflectsAsOftenAsTheStepAsks) {
  // The voice starts at or past its boundary, so the first pass reflects at once; a step of 0
  // then mixes one frame where the reflections left it (clearing bit 0 of the fraction).
  // Each reflection maps p to 2 x end - p - 1 unit; an odd number of them leaves the table's
  // .5 one unit lower.
  struct Case {
    uint32_t start, length, sample_length;
    double position;
    int32_t direction;
    double expected;
    int32_t reflections;
    int32_t expected_direction;
  };
  const Case cases[] = {
      // Past the end by 15.5 with a loop of 10: at the end, at the start, then inside.
      {100, 10, 110, 125.5, 1, 105.5, 2, 1},
      // Past the end by 5.5: one reflection.
      {100, 10, 110, 115.5, 1, 104.5, 1, 2},
      // Before the start by 36.5: start, end, start, end.
      {1000, 10, 1010, 963.5, 2, 1003.5, 4, 2},
      // Before the start by 3.5 with a loop of 1 value: four as well.
      {50, 1, 51, 46.5, 2, 50.5, 4, 2},
      // Before the start by 12.5 with a loop of 5: start, end, start.
      {20, 5, 25, 7.5, 2, 22.5, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    const Sample* s = constant_sample(7, c.sample_length, loop_pingpong, c.start, c.length);
    Voice& v = play(0, s, fixed(c.position), 0);
    v.direction = c.direction;
    int32_t direction = c.direction;
    const uint64_t one_by_one = reflect_one_by_one(fixed(c.position), direction, c.start, c.length);
    std::vector<float> out = block(1);

    mix_voices(1, out.data());

    // Then the frame clears bit 0.
    const uint64_t expected = fixed(c.expected) - (c.reflections % 2 == 1 ? 1 : 0);
    EXPECT_EQ(position_of(v), expected & ~uint64_t{1});
    EXPECT_EQ(position_of(v), one_by_one & ~uint64_t{1});
    EXPECT_EQ(v.direction, c.expected_direction);
    EXPECT_EQ(direction, c.expected_direction);
    EXPECT_EQ(out[0], 7.0f);
  }

  // And for many loops, steps and starting points.
  std::mt19937 random(11);
  for (int trial = 0; trial < 2000; ++trial) {
    const uint32_t start = std::uniform_int_distribution<uint32_t>(1, 400)(random);
    const uint32_t length = std::uniform_int_distribution<uint32_t>(1, 40)(random);
    const bool forward = random() % 2 == 0;
    const uint64_t reach = uint64_t{length} * 12 * one;
    const uint64_t start_position = uint64_t{start} << 32;
    const uint64_t end_position = uint64_t{start + length} << 32;
    const uint64_t offset = std::uniform_int_distribution<uint64_t>(
        0, forward ? reach : std::min(reach, start_position))(random);
    const uint64_t position = forward ? end_position + offset : start_position - offset;
    SCOPED_TRACE(testing::Message() << start << " " << length << " " << forward << " " << offset);
    int32_t direction = forward ? 1 : 2;
    const uint64_t expected = reflect_one_by_one(position, direction, start, length);
    // Landing within 2^-24 of the boundary ahead, the voice would reflect again at once.
    const uint64_t ahead = direction == 1 ? end_position - expected : expected - start_position;
    if (ahead < 256) continue;
    const Sample* s = constant_sample(7, start + length, loop_pingpong, start, length);
    Voice& v = play(0, s, position, 0);
    v.direction = forward ? 1 : 2;
    std::vector<float> out = block(1);
    mix_voices(1, out.data());
    ASSERT_EQ(position_of(v), expected & ~uint64_t{1});
    ASSERT_EQ(v.direction, direction);
  }
}

// --- Positions a crumb outside the loop, and steps the count cannot follow ------------------

TEST_F(MixerTest, ForwardLoopFromZeroStoppedShortOfItsEndGoesOnFromTheStart) {
  // A pass can stop up to 2^-24 short of the loop end. With the loop starting above 0 the
  // single subtraction leaves the position that much below the loop start, which reads inside
  // data; from a loop start of 0 it would pass below 0, so the voice goes on from 0.
  struct Case {
    uint32_t loop_start;
    float slot;         // the frame after the loop
    uint64_t expected;  // the position after that frame, at step 1/4
  };
  const Case cases[] = {
      {0, 0.0f, fixed(0.25)},  // data[0] at weight 0
      // data[49] + t x (data[50] - data[49]) at t = 0x7FFFFFC0 x 2^-31
      {50, static_cast<float>(490 + 0x7FFFFFC0 * 0x1p-31 * 10),
       ((uint64_t{50} << 32) - 128) + fixed(0.25)},
  };
  std::vector<int16_t> values(100);
  for (int i = 0; i < 100; ++i) values[i] = static_cast<int16_t>(10 * i);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loop_start);
    const Sample* s = add_sample(values, loop_forward, c.loop_start, 100 - c.loop_start);
    // 128 units short of the end: no whole 2^-24 left, so the pass ends there at once.
    Voice& v = play(0, s, (uint64_t{100} << 32) - 128, fixed(0.25));
    std::vector<float> out = block(1);
    mix_voices(1, out.data());
    EXPECT_EQ(out[0], c.slot);
    EXPECT_EQ(position_of(v), c.expected);
  }
}

TEST_F(MixerTest, PingPongReflectionBelowAZeroLoopStartGoesOnFromZero) {
  std::vector<int16_t> values(100);
  for (int i = 0; i < 100; ++i) values[i] = static_cast<int16_t>(10 * i + 5);
  const Sample* s = add_sample(values, loop_pingpong, 0, 100);
  // Backward, 128 units above 0: the pass ends there and the reflection would land at -129.
  Voice& v = play(0, s, 128, fixed(0.25));
  v.direction = 2;
  std::vector<float> out = block(1);

  mix_voices(1, out.data());

  EXPECT_EQ(out[0], 5.0f);
  EXPECT_EQ(position_of(v), fixed(0.25));
  EXPECT_EQ(v.direction, 1);
}

TEST_F(MixerTest, BackwardPassTowardZeroStopsBeforeReadingBelowIt) {
  // Counted in units of 2^-24, a step of 40,000 x 256 + 255 units moves almost 256 units a
  // frame further than counted: from 80,001 x 256 units the count says 3 frames to 0, but the
  // third would sit at -256. The pass stops after two, and the reflection at 0 takes the
  // position from -255 to 254.
  std::vector<int16_t> values(1000, 3);
  const Sample* s = add_sample(values, loop_pingpong, 0, 1000);
  const uint64_t step = 40000 * 256 + 255;
  Voice& v = play(0, s, 80001 * 256, step);
  v.direction = 2;
  std::vector<float> out = block(3, untouched);

  mix_voices(3, out.data());

  EXPECT_EQ(v.direction, 1);
  EXPECT_EQ(position_of(v), 254 + step);
  for (float slot : out) EXPECT_EQ(slot, untouched + 3);
}

TEST_F(MixerTest, StepOfHundredsOfValuesStaysInsideTheSample) {
  // A step of 300 values loses its upper bits in the 2^-24 count (which then says 23 frames
  // to the end at 1,000); the frames stop at the last one inside data (900), and the sample
  // ends there.
  const Sample* s = constant_sample(2, 1000, loop_none);
  Voice& v = play(0, s, 0, 300 * one);
  std::vector<float> out = block(30, untouched);

  mix_voices(30, out.data());

  for (int k = 0; k < 4; ++k) EXPECT_EQ(out[2 * k], untouched + 2) << k;
  EXPECT_EQ(out[2 * 4], untouched);
  EXPECT_EQ(v.sample, nullptr);
}

TEST_F(MixerTest, EmptySamplesAndEmptyLoopsEndTheVoiceAtOnce) {
  struct Case {
    uint32_t length;
    uint8_t loop_mode;
  };
  // A loop of 0 values comes only with a sample of 0 values; with more it would never move on.
  const Case cases[] = {{0, loop_none}, {10, loop_forward}, {10, loop_pingpong}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " " << int{c.loop_mode});
    Sample* s = constant_sample(1, c.length, loop_none);
    s->loop_mode = c.loop_mode;
    s->loop_length = 0;
    Voice& v = play(0, s, 0, one);
    std::vector<float> out = block(5, untouched);
    mix_voices(5, out.data());
    EXPECT_EQ(v.sample, nullptr);
    for (float slot : out) EXPECT_EQ(slot, untouched);
  }
}

// --- Gains ---------------------------------------------------------------------------------

// The slots of a ramp from gain start over n frames on a constant value, starting from 0.
std::vector<float> ramp_slots(double value, double start, double step, int n) {
  std::vector<float> slots;
  double gain = start;
  for (int k = 0; k < n; ++k) {
    slots.push_back(static_cast<float>(0.0 + value * gain));
    gain += step;
  }
  return slots;
}

TEST_F(MixerTest, TriggeredVoiceRampsUpOver128Frames) {
  const Sample* s = constant_sample(1000, 1000, loop_forward, 0, 1000);
  Voice& v = trigger(0, s, 255, 255);
  std::vector<float> out = block(129);

  mix_voices(129, out.data());

  // 255 x 1/255 rounds to 1, so the ramp grows by exactly 1/128 a frame: a straight line.
  const double step = ramp_step(255);
  EXPECT_EQ(step, 0x1p-7);
  const std::vector<float> expected = ramp_slots(1000, 0, step, 128);
  for (int k = 0; k < 128; ++k) {
    ASSERT_EQ(bits(out[2 * k]), bits(expected[k])) << k;
    ASSERT_EQ(bits(out[2 * k + 1]), bits(expected[k])) << k;
  }
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[2 * 1], 7.8125f);
  EXPECT_EQ(out[2 * 64], 500.0f);
  EXPECT_EQ(out[2 * 127], 992.1875f);
  // Then the gain is 255, exactly 1.
  EXPECT_EQ(out[2 * 128], 1000.0f);
  EXPECT_EQ(v.current_left, 65280u);
  EXPECT_EQ(v.current_right, 65280u);
  EXPECT_EQ(v.ramp_frames_left, 0);
  EXPECT_EQ(v.ramp_step_left, 0.0f);
  EXPECT_EQ(v.ramp_target_left, 255);
}

TEST_F(MixerTest, RampKeepsTheGainsOfItsLastFrameRounded) {
  const Sample* s = constant_sample(1000, 1000, loop_forward, 0, 1000);
  Voice& v = trigger(0, s, 255, 51);
  std::vector<float> out = block(64);

  mix_voices(64, out.data());

  // After 64 frames of half the ramp, times 255 x 256, rounded to nearest.
  double left = 0, right = 0;
  for (int k = 0; k < 64; ++k) {
    left += ramp_step(255);
    right += ramp_step(51);
  }
  EXPECT_EQ(v.current_left, static_cast<uint32_t>(std::nearbyint(left * 255 * 256)));
  EXPECT_EQ(v.current_right, static_cast<uint32_t>(std::nearbyint(right * 255 * 256)));
  EXPECT_EQ(v.current_left, 32640u);
  EXPECT_EQ(v.current_right, 6528u);
  EXPECT_EQ(v.ramp_frames_left, 64);
}

TEST_F(MixerTest, TargetChangeMidRampStartsAFullRampFromTheGainsReached) {
  const Sample* s = constant_sample(1000, 1000, loop_forward, 0, 1000);
  Voice& v = trigger(0, s, 255, 255);
  std::vector<float> out = block(64);
  mix_voices(64, out.data());
  const uint32_t reached = v.current_left;
  ASSERT_EQ(reached, 32640u);  // half way: gain 127.5

  v.volume_left = 0;
  v.volume_right = 0;
  std::vector<float> next = block(10);
  mix_voices(10, next.data());

  EXPECT_EQ(v.ramp_target_left, 0);
  EXPECT_EQ(v.ramp_frames_left, 128 - 10);
  EXPECT_EQ(v.ramp_step_left, static_cast<float>(ramp_step(-127)));
  // By hand: -127 x 0.003921569 / 128 = -0.0038909316.
  EXPECT_EQ(v.ramp_step_left, -0.00389093161f);
  const std::vector<float> expected = ramp_slots(1000, start_gain(reached), ramp_step(-127), 10);
  for (int k = 0; k < 10; ++k) ASSERT_EQ(bits(next[2 * k]), bits(expected[k])) << k;
  EXPECT_EQ(next[0], 500.0f);
  // 1000 x (0.5 - 9 x 0.0038909316) = 464.98163.
  EXPECT_EQ(next[2 * 9], 464.981628f);
  double gain = start_gain(reached);
  for (int k = 0; k < 10; ++k) gain += ramp_step(-127);
  EXPECT_EQ(v.current_left, static_cast<uint32_t>(std::nearbyint(gain * 255 * 256)));
  EXPECT_EQ(v.current_left, 30100u);

  std::vector<float> rest = block(118);
  mix_voices(118, rest.data());
  EXPECT_EQ(v.ramp_frames_left, 0);
  EXPECT_EQ(v.current_left, 0u);
}

TEST_F(MixerTest, RampEndingInsideABlockLeavesTheRestAtConstantGain) {
  // The loop end at 150 lies beyond the ramp's end at 128: the pass stops with the ramp and a
  // new pass looks for the boundary from there, so the loop is taken at 150, not at 128.
  std::vector<int16_t> values(150, 1000);
  for (int i = 128; i < 150; ++i) values[i] = static_cast<int16_t>(2000 + i);
  const Sample* s = add_sample(values, loop_forward, 50, 100);
  Voice& v = trigger(0, s, 255, 255);
  std::vector<float> out = block(200);

  mix_voices(200, out.data());

  const std::vector<float> expected = ramp_slots(1000, 0, ramp_step(255), 128);
  for (int k = 0; k < 128; ++k) ASSERT_EQ(bits(out[2 * k]), bits(expected[k])) << k;
  EXPECT_EQ(out[2 * 64], 500.0f);  // half way up the 128 frames, exactly
  for (int k = 128; k < 150; ++k) ASSERT_EQ(out[2 * k], 2000.0f + k) << k;
  for (int k = 150; k < 200; ++k) ASSERT_EQ(out[2 * k], 1000.0f) << k;
  EXPECT_EQ(v.ramp_frames_left, 0);
  EXPECT_EQ(v.current_left, 65280u);
  EXPECT_EQ(position_of(v), fixed(100.0));
}

TEST_F(MixerTest, OddLastFrameAtConstantGainUsesTheGainsInUse) {
  // current 12,345 / 256 = 48.22 against a target of 48 = 12,345 >> 8: no ramp. The pairs use
  // the target gains, the odd last frame the gains in use.
  const Sample* s = constant_sample(1000, 1000, loop_forward, 0, 1000);
  const float pair_left = static_cast<float>(1000 * constant_gain(48));
  const float pair_right = static_cast<float>(1000 * constant_gain(20));
  const float odd_left = static_cast<float>(1000 * start_gain(12345));
  const float odd_right = static_cast<float>(1000 * start_gain(20 * 256 + 77));
  // By hand, with 1/255 as 0.003921569: 1000 x 48 / 255 = 188.23531, 1000 x 20 / 255 = 78.43138,
  // 1000 x 12,345 / 256 / 255 = 189.10846, 1000 x 5,197 / 256 / 255 = 79.61092.
  EXPECT_EQ(pair_left, 188.235306f);
  EXPECT_EQ(pair_right, 78.4313736f);
  EXPECT_EQ(odd_left, 189.108459f);
  EXPECT_EQ(odd_right, 79.6109161f);
  ASSERT_NE(pair_left, odd_left);
  for (int32_t frames : {1, 2, 3, 4, 5, 8, 9}) {
    SCOPED_TRACE(frames);
    Voice& v = play(0, s, fixed(3.0), one, 48, 20);
    v.current_left = 12345;
    v.current_right = 20 * 256 + 77;
    std::vector<float> out = block(frames);
    mix_voices(frames, out.data());
    for (int k = 0; k < frames; ++k) {
      const bool odd_last = frames % 2 == 1 && k == frames - 1;
      ASSERT_EQ(out[2 * k], odd_last ? odd_left : pair_left) << k;
      ASSERT_EQ(out[2 * k + 1], odd_last ? odd_right : pair_right) << k;
    }
    EXPECT_EQ(v.current_left, 12345u);
    EXPECT_EQ(v.ramp_frames_left, 0);
    EXPECT_EQ(v.ramp_target_left, 48);
  }
}

TEST_F(MixerTest, Gain255AddsTheValueExactly) {
  const Sample* s = constant_sample(32767, 100, loop_forward, 0, 100);
  struct Case {
    const char* name;
    int32_t frames;
    int32_t target;  // 255: settled; other: a ramp starts from 255
  };
  const Case cases[] = {{"pair", 2, 255}, {"odd frame", 1, 255}, {"ramp start", 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Voice& v = play(0, s, fixed(10.75), one);
    v.volume_left = v.volume_right = c.target;
    std::vector<float> out = block(c.frames, 1.0f);
    mix_voices(c.frames, out.data());
    EXPECT_EQ(out[0], 32768.0f);
    EXPECT_EQ(out[1], 32768.0f);
  }
}

TEST_F(MixerTest, VoicesAddInTheirOrder) {
  // 2^24 + 1 + 1 in float is 2^24 in this order, 2^24 + 2 in the other.
  const Sample* big = constant_sample(16384, 100, loop_forward, 0, 100);
  const Sample* small = constant_sample(1, 100, loop_forward, 0, 100);
  play(0, big, 0, one, 255 * 1024, 255 * 1024);
  play(1, small, 0, one);
  play(63, small, 0, one);
  std::vector<float> out = block(2);

  mix_voices(2, out.data());

  EXPECT_EQ(out[0], 16777216.0f);
  EXPECT_EQ(out[3], 16777216.0f);
}

// --- The vector loops against the plain one ------------------------------------------------

struct Scenario {
  std::vector<std::vector<int16_t>> data;
  std::vector<Sample> samples;
};

// Random voice states: loops of all kinds and sizes, from 0 and above it, steps from slow to
// longer than the loop, odd steps, positions near boundaries, ramps running, starting and
// interrupted, gains in use with fraction bits, silent voices.
void randomize(Scenario& scenario, std::mt19937& random) {
  auto pick = [&](uint32_t low, uint32_t high) {
    return std::uniform_int_distribution<uint32_t>(low, high)(random);
  };
  scenario.data.assign(16, {});
  scenario.samples.assign(16, Sample{});
  for (size_t i = 0; i < scenario.samples.size(); ++i) {
    const uint32_t length = i < 4 ? pick(1, 16) : pick(100, 5000);
    const uint8_t modes[] = {loop_none, loop_forward, loop_pingpong};
    const uint8_t mode = modes[pick(0, 2)];
    uint32_t loop_start = 0;
    uint32_t loop_length = length;
    if (mode != loop_none) {
      loop_start = pick(0, 1) == 0 ? 0 : pick(0, length - 1);
      loop_length = pick(1, length - loop_start);
    }
    std::vector<int16_t>& data = scenario.data[i];
    data.assign(length + 8, 0);
    for (uint32_t k = 0; k < length; ++k) data[k] = static_cast<int16_t>(random());
    const uint32_t loop_end = loop_start + loop_length;
    if (mode == loop_forward) data[loop_end] = data[loop_start];
    if (mode == loop_pingpong) data[loop_end] = data[loop_end - 1];
    Sample& s = scenario.samples[i];
    s = Sample{};
    s.data = data.data();
    s.length = length;
    s.loop_start = loop_start;
    s.loop_length = loop_length;
    s.bits = 16;
    s.loop_mode = mode;
  }
  for (int i = 0; i < mixed_voice_count; ++i) {
    Voice& v = voices[i];
    v = Voice{};
    v.index = i;
    if (pick(0, 9) == 0) continue;  // silent
    const Sample& s = scenario.samples[pick(0, 15)];
    v.sample = &s;
    const uint32_t loop_end = s.loop_start + s.loop_length;
    v.direction = s.loop_mode == loop_pingpong && pick(0, 1) == 0 ? 2 : 1;
    v.position_int = pick(0, 5) == 0 ? (v.direction == 1 ? loop_end - 1 : s.loop_start)
                                     : pick(s.loop_start, loop_end - 1);
    v.position_frac = static_cast<uint32_t>(random());
    switch (pick(0, 3)) {
      case 0: v.step = pick(1, 1u << 31); break;                            // below half a value
      case 1: v.step = one / 2 + pick(0, 0xFFFFFFFF) * uint64_t{3}; break;  // 0.5 .. 3.5
      case 2: v.step = (uint64_t{pick(0, 20)} << 32) + random(); break;     // up to 20
      default: v.step = fixed(1.0) + 1; break;                              // odd
    }
    v.volume_left = static_cast<int32_t>(pick(0, 300));
    v.volume_right =
        pick(0, 19) == 0 ? -static_cast<int32_t>(pick(0, 300)) : static_cast<int32_t>(pick(0, 300));
    v.current_left = pick(0, 300 * 256);
    v.current_right = pick(0, 300 * 256);
    switch (pick(0, 3)) {
      case 0: break;  // no ramp: one is set up when the gains differ
      case 1:         // a ramp running toward the targets
        v.ramp_target_left = v.volume_left;
        v.ramp_target_right = v.volume_right;
        v.ramp_frames_left = static_cast<int32_t>(pick(1, 128));
        v.ramp_step_left = static_cast<float>(pick(0, 1000)) * 1e-5f - 5e-3f;
        v.ramp_step_right = static_cast<float>(pick(0, 1000)) * 1e-5f - 5e-3f;
        break;
      case 2:  // a running ramp whose targets have moved
        v.ramp_target_left = v.volume_left + 1;
        v.ramp_frames_left = static_cast<int32_t>(pick(1, 128));
        break;
      default:  // settled
        v.ramp_target_left = v.volume_left;
        v.ramp_target_right = v.volume_right;
        v.current_left = static_cast<uint32_t>(v.volume_left) * 256;
        v.current_right = static_cast<uint32_t>(v.volume_right) * 256;
        break;
    }
  }
}

void expect_same_voice(const Voice& a, const Voice& b) {
  EXPECT_EQ(a.sample, b.sample);
  EXPECT_EQ(a.position_int, b.position_int);
  EXPECT_EQ(a.position_frac, b.position_frac);
  EXPECT_EQ(a.direction, b.direction);
  EXPECT_EQ(a.ramp_target_left, b.ramp_target_left);
  EXPECT_EQ(a.ramp_target_right, b.ramp_target_right);
  EXPECT_EQ(a.current_left, b.current_left);
  EXPECT_EQ(a.current_right, b.current_right);
  EXPECT_EQ(bits(a.ramp_step_left), bits(b.ramp_step_left));
  EXPECT_EQ(bits(a.ramp_step_right), bits(b.ramp_step_right));
  EXPECT_EQ(a.ramp_frames_left, b.ramp_frames_left);
}

TEST_F(MixerTest, VectorLoopsMixTheSameBytesAsThePlainLoop) {
  const MixerLoops vector_loops[] = {MixerLoops::portable, MixerLoops::sse2, MixerLoops::avx2,
                                     MixerLoops::avx512};
  std::mt19937 random(2024);
  int compared = 0;
  for (int trial = 0; trial < 200; ++trial) {
    Scenario scenario;
    randomize(scenario, random);
    Voice start[voice_count];
    std::memcpy(start, voices, sizeof voices);
    std::vector<float> initial = block(1000);
    for (float& slot : initial) slot = static_cast<float>(static_cast<int32_t>(random())) * 1e-5f;

    for (MixerLoops loops : vector_loops) {
      if (!mixer_loops_available(loops)) continue;
      SCOPED_TRACE(testing::Message() << "trial " << trial << " loops " << int(loops));
      Voice plain[voice_count];
      Voice fast[voice_count];
      std::vector<float> plain_out = initial;
      std::vector<float> fast_out = initial;
      // Several blocks in a row, of odd and even sizes, so that ramps and loops carry over.
      std::mt19937 sizes(trial);
      std::memcpy(voices, start, sizeof voices);
      for (int b = 0; b < 4; ++b) {
        mix_voices_with(MixerLoops::plain, static_cast<int32_t>(sizes() % 1000), plain_out.data());
      }
      std::memcpy(plain, voices, sizeof voices);
      sizes.seed(trial);
      std::memcpy(voices, start, sizeof voices);
      for (int b = 0; b < 4; ++b) {
        mix_voices_with(loops, static_cast<int32_t>(sizes() % 1000), fast_out.data());
      }
      std::memcpy(fast, voices, sizeof voices);

      for (size_t i = 0; i < plain_out.size(); ++i) {
        ASSERT_EQ(bits(fast_out[i]), bits(plain_out[i])) << "slot " << i;
      }
      for (int i = 0; i < mixed_voice_count; ++i) {
        SCOPED_TRACE(i);
        expect_same_voice(fast[i], plain[i]);
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
}

// Taps on some channels, some channels muted, blocks of odd and even sizes in a row, each tap
// taking the whole call or some span of it (reaching out of it, or empty, too): in every form
// the block gets the bytes of the plain untapped mix, and each tap, whatever it held, over
// the call's frames it takes (held from the span's first frame on), the bytes the plain loop
// mixes into a cleared block with that channel alone heard (a muted channel's tap included),
// and nothing elsewhere; the voices move on alike.
TEST_F(MixerTest, TapsHoldEachChannelAloneAndLeaveTheBlockAsItWas) {
  const MixerLoops all_loops[] = {MixerLoops::plain, MixerLoops::portable, MixerLoops::sse2,
                                  MixerLoops::avx2, MixerLoops::avx512};
  std::mt19937 random(77);
  const int32_t frames = 1000;
  constexpr float stale = 12345.5f;  // what a tap holds before the call
  int compared = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    Scenario scenario;
    randomize(scenario, random);
    // Some voices faded out for good: they add nothing, and their taps still get silence.
    for (int i = trial % 5; i < mixed_voice_count; i += 5) {
      Voice& v = voices[i];
      v.volume_left = v.volume_right = v.ramp_target_left = v.ramp_target_right = 0;
      v.current_left = v.current_right = 0;
      v.ramp_frames_left = 0;
    }
    Voice start[voice_count];
    std::memcpy(start, voices, sizeof voices);
    std::vector<float> initial = block(frames);
    for (float& slot : initial) slot = static_cast<float>(static_cast<int32_t>(random())) * 1e-5f;
    const uint32_t muted = static_cast<uint32_t>(random()) & static_cast<uint32_t>(random());
    const uint32_t tapped = static_cast<uint32_t>(random());
    std::vector<int32_t> sizes;
    for (int b = 0; b < 4; ++b) sizes.push_back(static_cast<int32_t>(random() % frames));

    // The plain loop: the block over all the calls, and each channel alone call by call.
    std::vector<float> plain_out = initial;
    std::memcpy(voices, start, sizeof voices);
    mixer_muted_channels.store(muted);
    for (int32_t n : sizes) mix_voices_with(MixerLoops::plain, n, plain_out.data());
    Voice plain[voice_count];
    std::memcpy(plain, voices, sizeof voices);
    // alone[c][b]: channel c in call b.
    std::vector<std::vector<std::vector<float>>> alone(twin_distance);
    for (int c = 0; c < twin_distance; ++c) {
      if ((tapped >> c & 1) == 0) continue;
      std::memcpy(voices, start, sizeof voices);
      mixer_muted_channels.store(~(uint32_t{1} << c));
      for (int32_t n : sizes) {
        alone[c].push_back(block(n));
        mix_voices_with(MixerLoops::plain, n, alone[c].back().data());
      }
    }

    for (MixerLoops loops : all_loops) {
      if (!mixer_loops_available(loops)) continue;
      SCOPED_TRACE(testing::Message() << "loops " << int(loops));
      std::vector<float> out = initial;
      std::memcpy(voices, start, sizeof voices);
      mixer_muted_channels.store(muted);
      for (size_t b = 0; b < sizes.size(); ++b) {
        // A channel's two voices on one tap.
        // Room for the longest span, which starts before the call and ends after it.
        std::vector<std::vector<float>> tap_blocks(twin_distance, block(frames + 60, stale));
        const int32_t n = sizes[b];
        MixerTaps taps{};
        for (int c = 0; c < twin_distance; ++c) {
          int32_t first = 0;
          int32_t end = n;
          if (random() % 3 != 0) {
            first = static_cast<int32_t>(random() % (n + 41)) - 20;
            end = first + static_cast<int32_t>(random() % (n + 41)) - 10;
          }
          if ((tapped >> c & 1) == 0) continue;
          taps.voice[c] = taps.voice[c + twin_distance] = {tap_blocks[c].data(), first, end};
        }
        mix_voices_with(loops, n, out.data(), &taps);
        for (int c = 0; c < twin_distance; ++c) {
          if ((tapped >> c & 1) == 0) continue;
          const std::vector<float>& expected = alone[c][b];
          // Slot i of the tap is slot i + 2 x first of the call.
          const int32_t first = taps.voice[c].first;
          const int32_t written_first = std::clamp(first, 0, n);
          const int32_t written_end = std::clamp(taps.voice[c].end, written_first, n);
          for (size_t i = 0; i < tap_blocks[c].size(); ++i) {
            const int32_t slot = static_cast<int32_t>(i) + 2 * first;
            const bool written = slot >= 2 * written_first && slot < 2 * written_end;
            const float want = written ? expected[static_cast<size_t>(slot)] : stale;
            ASSERT_EQ(bits(tap_blocks[c][i]), bits(want))
                << "call " << b << " channel " << c << " slot " << i;
          }
        }
      }
      mixer_muted_channels.store(0);
      for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(bits(out[i]), bits(plain_out[i])) << "slot " << i;
      }
      for (int i = 0; i < mixed_voice_count; ++i) {
        SCOPED_TRACE(i);
        expect_same_voice(voices[i], plain[i]);
      }
      ++compared;
    }
    mixer_muted_channels.store(0);
  }
  EXPECT_GT(compared, 0);
}

// A muted channel's voices add nothing to the block and move on as if heard, tap or none.
TEST_F(MixerTest, MutedChannelMovesOnAsIfHeard) {
  std::mt19937 random(31);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    Scenario scenario;
    randomize(scenario, random);
    Voice start[voice_count];
    std::memcpy(start, voices, sizeof voices);
    Voice heard[voice_count];
    std::vector<float> heard_out = block(884);
    mix_voices(884, heard_out.data());
    std::memcpy(heard, voices, sizeof voices);

    std::memcpy(voices, start, sizeof voices);
    mixer_muted_channels.store(0xFFFFFFFF);
    std::vector<float> muted_out = block(884);
    mix_voices(884, muted_out.data());
    mixer_muted_channels.store(0);
    for (float slot : muted_out) ASSERT_EQ(bits(slot), bits(0.0f));
    for (int i = 0; i < mixed_voice_count; ++i) {
      SCOPED_TRACE(i);
      expect_same_voice(voices[i], heard[i]);
    }
  }
}

#if defined(DEMO_MIXER_X86) && !DEMO_MIXER_X86
TEST_F(MixerTest, BuildWithoutX86LoopsMixesWithThePortableForm) {
  EXPECT_FALSE(mixer_loops_available(MixerLoops::sse2));
  EXPECT_FALSE(mixer_loops_available(MixerLoops::avx2));
  EXPECT_FALSE(mixer_loops_available(MixerLoops::avx512));
  EXPECT_TRUE(mixer_loops_available(MixerLoops::portable));
}
#endif

TEST_F(MixerTest, MixVoicesUsesOneOfTheLoops) {
  std::mt19937 random(5);
  Scenario scenario;
  randomize(scenario, random);
  Voice start[voice_count];
  std::memcpy(start, voices, sizeof voices);
  std::vector<float> plain_out = block(884);
  std::vector<float> out = block(884);
  mix_voices_with(MixerLoops::plain, 884, plain_out.data());
  std::memcpy(voices, start, sizeof voices);
  mix_voices(884, out.data());
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(bits(out[i]), bits(plain_out[i])) << i;
}

}  // namespace
