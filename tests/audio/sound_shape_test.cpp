// The float steps of the tools' sound options, value for value.
#include "audio/sound_shape.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SoundShape, GainIsTheFloatOfTenToTheDecibelsOverTwenty) {
  EXPECT_EQ(sound_shape_gain(0.0), 1.0f);
  EXPECT_EQ(sound_shape_gain(-20.0), 0.1f);
  EXPECT_EQ(sound_shape_gain(20.0), 10.0f);
  EXPECT_EQ(sound_shape_gain(6.0), 1.99526231f);
  EXPECT_EQ(sound_shape_gain(-60.0), 0.001f);
}

// Each step alone and together, on frames (1000, -200) and (-3, 5), from frame `at` of a play
// of `length` frames.
TEST(SoundShape, EachStepGivesExactlyItsValues) {
  struct Case {
    const char* what;
    SoundShape shape;
    int64_t at;
    std::vector<float> want;
  };
  const std::vector<float> in{1000.0f, -200.0f, -3.0f, 5.0f};
  const Case cases[] = {
      {"as mixed", {1.0f, 1.0f, false, 10, 0}, 0, {1000.0f, -200.0f, -3.0f, 5.0f}},
      {"gain 0.5", {0.5f, 1.0f, false, 10, 0}, 0, {500.0f, -100.0f, -1.5f, 2.5f}},
      // mid 400, side 600 x 0.5; mid 1, side -4 x 0.5
      {"stereo 50 %", {1.0f, 0.5f, false, 10, 0}, 0, {700.0f, 100.0f, -1.0f, 3.0f}},
      {"stereo 0 %", {1.0f, 0.0f, false, 10, 0}, 0, {400.0f, 400.0f, 1.0f, 1.0f}},
      {"stereo 200 %", {1.0f, 2.0f, false, 10, 0}, 0, {1600.0f, -800.0f, -7.0f, 9.0f}},
      {"mono", {1.0f, 1.0f, true, 10, 0}, 0, {400.0f, 400.0f, 1.0f, 1.0f}},
      // The last 4 of 10 frames fade: frame 8 by 2/4, frame 9 by 1/4.
      {"fade, the last two", {1.0f, 1.0f, false, 10, 4}, 8, {500.0f, -100.0f, -0.75f, 1.25f}},
      // Frame 5 is before the fade, frame 6 its first: 4/4.
      {"fade, not yet", {1.0f, 1.0f, false, 10, 4}, 5, {1000.0f, -200.0f, -3.0f, 5.0f}},
      {"fade over all", {1.0f, 1.0f, false, 2, 2}, 0, {1000.0f, -200.0f, -1.5f, 2.5f}},
      // Frame 9, the last, by 1/4; frame 10 is past the length: silence, as is all after it.
      {"fade, the last and past it", {1.0f, 1.0f, false, 10, 4}, 9, {250.0f, -50.0f, 0.0f, 0.0f}},
      {"fade, long past", {1.0f, 1.0f, false, 10, 4}, 40, {0.0f, 0.0f, 0.0f, 0.0f}},
      // Without a fade the length cuts nothing.
      {"gain past the length", {0.5f, 1.0f, false, 10, 0}, 40, {500.0f, -100.0f, -1.5f, 2.5f}},
      // Gain, then the separation, then the fade: (2000, -400) -> mid 800, side 1200 x 0.25, by
      // 2/3; (-6, 10) -> mid 2, side -8 x 0.25, by 1/3.
      {"together", {2.0f, 0.25f, false, 3, 3}, 1, {733.333374f, 333.333344f, 0.0f, 1.33333337f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> frames = in;
    sound_shape_apply(c.shape, frames.data(), 2, c.at);
    EXPECT_EQ(frames, c.want);
  }
}

TEST(SoundShape, OnlyAChangeIsActive) {
  EXPECT_FALSE(sound_shape_active({1.0f, 1.0f, false, 100, 0}));
  EXPECT_TRUE(sound_shape_active({0.5f, 1.0f, false, 100, 0}));
  EXPECT_TRUE(sound_shape_active({1.0f, 0.0f, false, 100, 0}));
  EXPECT_TRUE(sound_shape_active({1.0f, 1.0f, true, 100, 0}));
  EXPECT_TRUE(sound_shape_active({1.0f, 1.0f, false, 100, 1}));
}

}  // namespace
