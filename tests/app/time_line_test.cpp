#include "app/time_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The image of every beat from the start to the end of the run, written out beat by beat.
constexpr int32_t images_by_beat[] = {
    0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0, 1,  0, 1, 0,  // 0-20
    3,  4,  5,  6,  7,  8,                                                           // 21-26
    8,  8,  8,  8,                                                                   // 27-30
    11, 11, 11, 11, 11,                                                              // 31-35
    12, 12, 12,                                                                      // 36-38
    14, 13, 14, 13, 14, 13,                                                          // 39-44
    16, 15, 16, 15, 16, 15, 16, 15, 16, 15, 16, 15, 16, 15, 16, 15,                  // 45-60
    18, 17, 18, 17, 18, 17, 18, 17, 18, 17, 18, 17, 18, 17, 18, 17,                  // 61-76
    9,  10, 10, 9,  9,  10, 10, 9,  9,  10, 10, 9,  9,  10, 10, 9,                   // 77-92
    9,  10, 10, 9,  9,  10, 10, 9,  9,  10, 10, 9,  9,  10, 10,                      // 93-107
    15, 16, 15, 16, 15, 16, 15, 16,                                                  // 108-115
    19, 20, 19, 20, 19, 20, 19,                                                      // 116-122
    9,  10, 10, 9,  9,  10, 10, 9,  9,  10, 10, 9,  9,  10,                          // 123-136
    9,  10, 9,  10, 9,  10, 9,  10, 9,  10, 9,  10, 9,  10, 9,  10, 9, 10,           // 137-154
    21, 21, 21, 21, 21, 21,                                                          // 155-160
    22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22,                          // 161-174
};
constexpr int32_t beat_count = sizeof images_by_beat / sizeof images_by_beat[0];
static_assert(beat_count == 175);

// Beat b covers the whole milliseconds from ceil(b x 1000 / 3) to ceil((b + 1) x 1000 / 3) - 1.
uint32_t first_ms(int32_t beat) { return static_cast<uint32_t>((1000 * beat + 2) / 3); }
uint32_t last_ms(int32_t beat) { return first_ms(beat + 1) - 1; }

// The time line as the demo computed it before it became data, kept as the reference.
int32_t image_as_code(int32_t beat) {
  const bool even = beat % 2 == 0;
  const bool half_even = (beat / 2) % 2 == 0;
  if (beat <= 20) return even ? 0 : 1;
  if (beat <= 26) return beat - 18;
  if (beat <= 30) return 8;
  if (beat <= 35) return 11;
  if (beat <= 38) return 12;
  if (beat <= 44) return even ? 13 : 14;
  if (beat <= 60) return even ? 15 : 16;
  if (beat <= 76) return even ? 17 : 18;
  if (beat <= 107) return half_even ? 9 : 10;
  if (beat <= 115) return even ? 15 : 16;
  if (beat <= 122) return even ? 19 : 20;
  if (beat <= 136) return half_even ? 10 : 9;
  if (beat <= 154) return even ? 10 : 9;
  if (beat <= 160) return 21;
  return 22;
}

FrameChoice choice_as_code(uint32_t song_time_ms) {
  const double q = static_cast<double>(song_time_ms) / (1000.0 / 3.0);
  const int32_t beat = static_cast<int32_t>(std::floor(q));
  const float fraction = beat > 154 ? 1.0f : static_cast<float>(q - std::floor(q));
  return {image_as_code(beat), static_cast<float>(static_cast<double>(fraction) * 4.0)};
}

TEST(TimeLine, TheDataGivesTheImageAndFlashOfTheCodeForEveryMillisecondOfBeats0To200) {
  for (int32_t beat = 0; beat <= 200; ++beat) {
    ASSERT_EQ(time_line_image(afterimage_time_line, beat), image_as_code(beat)) << "beat " << beat;
  }
  for (uint32_t ms = 0; ms < first_ms(201); ++ms) {
    const FrameChoice data = frame_choice(afterimage_time_line, ms);
    const FrameChoice code = choice_as_code(ms);
    ASSERT_EQ(data.image_index, code.image_index) << "song time " << ms;
    // The same bits: the shader gets the same value.
    ASSERT_EQ(memcmp(&data.flash_level, &code.flash_level, sizeof(float)), 0) << "song time " << ms;
  }
  EXPECT_EQ(afterimage_time_line.end_ms, 58000.0);
}

TEST(TimeLine, EveryBeatShowsItsImageFromItsFirstToItsLastMillisecond) {
  for (int32_t beat = 0; beat < beat_count; ++beat) {
    SCOPED_TRACE(testing::Message() << "beat " << beat);
    for (const uint32_t ms : {first_ms(beat), last_ms(beat)}) {
      SCOPED_TRACE(testing::Message() << "song time " << ms);
      EXPECT_EQ(beat_position(ms).beat, beat);
      EXPECT_EQ(frame_choice(ms).image_index, images_by_beat[beat]);
    }
  }
}

TEST(TimeLine, NoBeatChoosesImageTwo) {
  for (int32_t beat = 0; beat < 1000; ++beat) {
    SCOPED_TRACE(testing::Message() << "beat " << beat);
    EXPECT_NE(time_line_image(beat), 2);
  }
}

TEST(TimeLine, TheBeatIsThreeTimesTheSongTimeDividedByAThousand) {
  for (uint32_t ms = 0; ms < (uint32_t{1} << 22); ++ms) {
    const BeatPosition position = beat_position(ms);
    const int32_t expected = static_cast<int32_t>(uint64_t{3} * ms / 1000);
    if (position.beat != expected || !(position.fraction >= 0.0f && position.fraction < 1.0f)) {
      FAIL() << "song time " << ms << ": beat " << position.beat << " fraction "
             << position.fraction << ", expected beat " << expected;
    }
  }
}

TEST(TimeLine, LandmarksOfTheRun) {
  struct Case {
    uint32_t song_time_ms;
    int32_t beat;
    int32_t image_index;
    float flash_level;
  };
  const Case cases[] = {
      {0, 0, 0, 0.0f},           // the start, also all there is without a song: fully inverted
      {83, 0, 0, 0.996f},        // the flash has almost faded
      {84, 0, 0, 1.008f},        // and is over
      {6999, 20, 0, 3.988f},     // the last millisecond of the first run of 0 and 1
      {7000, 21, 3, 0.0f},       // beat 21 starts exactly here
      {51666, 154, 10, 3.992f},  // the last millisecond of the last flashing beat
      {51667, 155, 21, 4.0f},    // the flashes are over: the level stays at 4
      {58000, 174, 22, 4.0f},    // the end of the run
      {4294967295u, 12884901, 22, 4.0f},  // the largest song time the position table can hold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "song time " << c.song_time_ms);
    EXPECT_EQ(beat_position(c.song_time_ms).beat, c.beat);
    const FrameChoice choice = frame_choice(c.song_time_ms);
    EXPECT_EQ(choice.image_index, c.image_index);
    EXPECT_EQ(choice.flash_level, c.flash_level);
  }
}

TEST(TimeLine, TheFlashFadesOverTheFirstQuarterOfEveryBeatUpToBeat154) {
  for (int32_t beat = 0; beat <= last_flash_beat; ++beat) {
    SCOPED_TRACE(testing::Message() << "beat " << beat);
    // The beat's first millisecond lies less than a millisecond past its start.
    EXPECT_LT(frame_choice(first_ms(beat)).flash_level, 4.0f * 3.0f / 1000.0f);
    // A quarter of a beat is 83.3 ms.
    EXPECT_LT(frame_choice(first_ms(beat) + 82).flash_level, 1.0f);
    EXPECT_GT(frame_choice(first_ms(beat) + 84).flash_level, 1.0f);
    EXPECT_GT(frame_choice(last_ms(beat)).flash_level, 3.98f);
    EXPECT_LT(frame_choice(last_ms(beat)).flash_level, 4.0f);
  }
  for (int32_t beat = last_flash_beat + 1; beat < beat_count; ++beat) {
    SCOPED_TRACE(testing::Message() << "beat " << beat);
    EXPECT_EQ(frame_choice(first_ms(beat)).flash_level, 4.0f);
    EXPECT_EQ(frame_choice(last_ms(beat)).flash_level, 4.0f);
  }
}

TEST(TimeLine, TheRunEndsWhenTheSongTimeReaches58000Milliseconds) {
  EXPECT_FALSE(time_line_finished(0));
  EXPECT_FALSE(time_line_finished(57999));
  EXPECT_TRUE(time_line_finished(58000));
  EXPECT_TRUE(time_line_finished(4294967295u));
}

}  // namespace

namespace {

// A time line of a kit: beats of 500 ms, two ranges, flashes at note onsets.
constexpr int32_t pictures_a[] = {4, 5, 6};
constexpr int32_t pictures_b[] = {7};
constexpr TimeLineRange kit_ranges[] = {{0, 3, pictures_a, 3},
                                        {4, time_line_open_end, pictures_b, 1}};
constexpr uint32_t kit_onsets[] = {100, 1000, 1100};
constexpr TimeLine kit_line = {500.0, kit_ranges, 2, flash_onsets, 0, kit_onsets, 3, 3000.0};

TEST(KitTimeLine, RangesCycleTheirPicturesFromTheirFirstBeatAndTheLastRunsOn) {
  const int32_t expected[] = {4, 5, 6, 4, 7, 7, 7};
  for (int32_t beat = 0; beat < 7; ++beat) {
    EXPECT_EQ(time_line_image(kit_line, beat), expected[beat]) << "beat " << beat;
  }
  EXPECT_EQ(time_line_image(kit_line, 1000000), 7);
}

TEST(KitTimeLine, EachOnsetStartsAQuarterBeatFadeAndNoneIsPlain) {
  struct Case {
    uint32_t song_time_ms;
    float level;
  };
  const Case cases[] = {
      {0, 4.0f},       // before the first onset
      {99, 4.0f},      //
      {100, 0.0f},     // the onset: fully inverted
      {162, 0.496f},   // 62 ms of a 500 ms beat, times 4
      {225, 1.0f},     // a quarter of a beat on: plain
      {599, 3.992f},   // still counting up
      {600, 4.0f},     // a whole beat on: over
      {1000, 0.0f},    //
      {1099, 0.792f},  // the next onset cuts the fade short
      {1100, 0.0f},    //
      {5000, 4.0f},    // long after the last
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "song time " << c.song_time_ms);
    EXPECT_FLOAT_EQ(frame_choice(kit_line, c.song_time_ms).flash_level, c.level);
  }
  EXPECT_FALSE(time_line_finished(kit_line, 2999));
  EXPECT_TRUE(time_line_finished(kit_line, 3000));
}

TEST(KitTimeLine, EveryBeatFlashesUpToItsLastBeatAndNoneNever) {
  TimeLine line = kit_line;
  line.flash_kind = flash_every_beat;
  line.last_flash_beat = 2;
  EXPECT_EQ(frame_choice(line, 1000).flash_level, 0.0f);  // beat 2 starts
  EXPECT_EQ(frame_choice(line, 1500).flash_level, 4.0f);  // beat 3: no more
  line.flash_kind = flash_none;
  for (uint32_t ms : {0u, 100u, 1000u}) EXPECT_EQ(frame_choice(line, ms).flash_level, 4.0f);
}

}  // namespace

namespace {

// A kit on the viewer's clock: the beats' starts as the kit tools resolved them into song
// time, beat 2 shorter than a chunk so that it starts where beat 3 does; past the last
// start, beats of beat_length_ms.
constexpr uint32_t clock_starts[] = {0, 476, 953, 953, 1430};
constexpr TimeLine clock_line = {
    500.0, kit_ranges, 2, flash_every_beat, INT32_MAX, nullptr, 0, 20000.0, clock_starts, 5, 0.0};

TEST(ClockTimeLine, BeatsStartAtTheirResolvedSongTimesAndRunOnPastTheLast) {
  struct Case {
    uint32_t song_time_ms;
    int32_t beat;
    float fraction;
  };
  const Case cases[] = {
      {0, 0, 0.0f},
      {238, 0, static_cast<float>(238.0 / 476.0)},
      {475, 0, static_cast<float>(475.0 / 476.0)},
      {476, 1, 0.0f},
      {952, 1, static_cast<float>(476.0 / 477.0)},
      {953, 3, 0.0f},  // beat 2 lasts no song time: no frame shows it
      {1429, 3, static_cast<float>(476.0 / 477.0)},
      {1430, 4, 0.0f},  // the last start
      {1680, 4, 0.5f},  // then beats of 500 ms
      {1930, 5, 0.0f},
      {4294967295u, 8589935, static_cast<float>(4294965865.0 / 500.0 - 8589931.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "song time " << c.song_time_ms);
    const BeatPosition at = beat_position(clock_line, c.song_time_ms);
    EXPECT_EQ(at.beat, c.beat);
    EXPECT_EQ(at.fraction, c.fraction);
    // Every beat flashes as it starts and fades over its first quarter.
    EXPECT_EQ(frame_choice(clock_line, c.song_time_ms).flash_level,
              static_cast<float>(static_cast<double>(c.fraction) * 4.0));
  }
  EXPECT_EQ(time_line_image(clock_line, beat_position(clock_line, 1429).beat), 4);
}

TEST(ClockTimeLine, TheFadeDarkensOverItsLengthBeforeTheEndAndBlackensTheEnd) {
  TimeLine line = clock_line;
  line.fade_ms = 1000.0;
  struct Case {
    uint32_t song_time_ms;
    float level;
  };
  const Case cases[] = {
      {0, 1.0f},       {19000, 1.0f}, {19250, 0.75f},      {19500, 0.5f},
      {19999, 0.001f}, {20000, 0.0f}, {4294967295u, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "song time " << c.song_time_ms);
    EXPECT_EQ(time_line_fade_level(line, c.song_time_ms), c.level);
    EXPECT_EQ(frame_choice(line, c.song_time_ms).fade_level, c.level);
    // Without a fade the picture stays as it is, the end's frame too.
    EXPECT_EQ(frame_choice(clock_line, c.song_time_ms).fade_level, 1.0f);
  }
}

TEST(ClockTimeLine, TheDemosOwnFramesNeverFade) {
  for (uint32_t ms = 0; ms <= 60000; ++ms) ASSERT_EQ(frame_choice(ms).fade_level, 1.0f) << ms;
  EXPECT_EQ(afterimage_time_line.beat_starts_ms, nullptr);
}

TEST(ClockTimeLine, ACrossfadeRunsFromItsRangesFirstBeatForItsLength) {
  // Beat 3 starts at its resolved 953 ms, beat 6 two beats of 500 ms past the last start.
  const TimeLineRange ranges[] = {{0, 2, pictures_a, 3},
                                  {3, 5, pictures_b, 1, 100.0},
                                  {6, time_line_open_end, pictures_a, 3, 200.0}};
  TimeLine line = clock_line;
  line.ranges = ranges;
  line.range_count = 3;
  EXPECT_EQ(beat_start_ms(line, 3), 953.0);
  EXPECT_EQ(beat_start_ms(line, 6), 2430.0);
  EXPECT_EQ(beat_start_ms(kit_line, 6), 3000.0);
  struct Case {
    uint32_t song_time_ms;
    int32_t image, previous;
    float level;
  };
  const Case cases[] = {
      {952, 5, -1, 1.0f},  // beat 1 of the first range: no cross-fade there
      {953, 7, 6, 0.0f},   // beat 3: from beat 2's picture (zero-length, never shown alone)
      {1003, 7, 6, 0.5f},  {1052, 7, 6, 0.99f},
      {1053, 7, -1, 1.0f}, {2430, 4, 7, 0.0f},  // beat 6, past the resolved starts
      {2580, 4, 7, 0.75f}, {2630, 4, -1, 1.0f},
      {2930, 5, -1, 1.0f},  // the range's next beat cuts, as ever
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "song time " << c.song_time_ms);
    const FrameChoice choice = frame_choice(line, c.song_time_ms);
    EXPECT_EQ(choice.image_index, c.image);
    EXPECT_EQ(choice.previous_image, c.previous);
    EXPECT_EQ(choice.crossfade_level, c.level);
  }
}

}  // namespace
