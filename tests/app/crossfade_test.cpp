// A cross-fade drawn by the scene on a real context of each GL path, at the song times of a
// time line whose second range fades in over 400 ms: its first frame is the picture it comes
// from, its halfway frame the mean of the two (black bars count as black), and after it the
// new picture stands alone.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <vector>

#include "app/image_table.h"
#include "app/scene.h"
#include "app/show.h"
#include "app/time_line.h"
#include "render/gl_entry_points.h"
#include "tests/render/gl_test_context.h"
#include "tests/render/png_test_util.h"

namespace {

using Rgb = std::array<int, 3>;

std::vector<uint8_t> plain_png(int width, int height, Rgb colour) {
  std::vector<uint8_t> pixels;
  for (int i = 0; i < width * height; ++i)
    pixels.insert(pixels.end(), colour.begin(), colour.end());
  return png_encode(width, height, 3, pixels);
}

// How many pixels of the frame's row at half its height, from the left, are not this colour
// in the columns [from, to).
int wrong_in_row(const std::vector<uint8_t>& frame, int from, int to, Rgb colour) {
  int wrong = 0;
  const size_t row = static_cast<size_t>(test_frame_height / 2) * test_frame_width * 4;
  for (int x = from; x < to; ++x) {
    const uint8_t* p = &frame[row + static_cast<size_t>(x) * 4];
    if (p[0] != colour[0] || p[1] != colour[1] || p[2] != colour[2]) ++wrong;
  }
  return wrong;
}

class Crossfade : public GlPathTest {};

TEST_P(Crossfade, TheHalfwayFrameIsTheMeanOfItsTwoPictures) {
  const Rgb wide_colour = {200, 40, 10};      // a 16:9 picture, the one faded from
  const Rgb narrow_colour = {100, 160, 250};  // a 4:3 one, fitted between bars
  const std::vector<uint8_t> wide = plain_png(16, 9, wide_colour);
  const std::vector<uint8_t> narrow = plain_png(8, 6, narrow_colour);
  ImageEntry images[] = {
      {wide.data(), static_cast<int32_t>(wide.size()), nullptr},
      {narrow.data(), static_cast<int32_t>(narrow.size()), nullptr},
  };
  const int32_t first[] = {0};
  const int32_t second[] = {1};
  const TimeLineRange ranges[] = {{0, 1, first, 1}, {2, time_line_open_end, second, 1, 400.0}};
  const TimeLine line = {500.0, ranges, 2, flash_none, 0, nullptr, 0, 10000.0};
  struct Case {
    const char* name;
    uint32_t song_time_ms;
    int32_t fit;
    Rgb centre, bars;  // the 4:3 picture's box, and beside it
  };
  const Rgb mean = {150, 100, 130};
  const Rgb half_wide = {100, 20, 5};
  const Case cases[] = {
      {"before the range", 999, picture_fit, wide_colour, wide_colour},
      {"its first frame: the picture it comes from", 1000, picture_fit, wide_colour, wide_colour},
      {"halfway, fitted: the bars are half the wide picture", 1200, picture_fit, mean, half_wide},
      {"halfway, stretched: the mean everywhere", 1200, picture_stretch, mean, mean},
      {"over: the new picture alone", 1400, picture_fit, narrow_colour, Rgb{0, 0, 0}},
  };
  ::testing::internal::CaptureStdout();  // the shader logs
  Scene scene = scene_create(nullptr, images, static_cast<int32_t>(std::size(images)));
  scene_add_crossfade(scene);
  ::testing::internal::GetCapturedStdout();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene.screen = {c.fit, 16, 9, display_desktop, 0, 0};
    scene_draw(scene, frame_choice(line, c.song_time_ms));
    const std::vector<uint8_t> frame = gl_test_read_frame();
    // The 4:3 picture fitted in 1280 x 720 spans columns 160 to 1119.
    EXPECT_EQ(wrong_in_row(frame, 160, 1120, c.centre), 0);
    EXPECT_EQ(wrong_in_row(frame, 0, 160, c.bars) + wrong_in_row(frame, 1120, 1280, c.bars), 0);
  }
  EXPECT_NO_GL_ERROR();
  scene_release(scene);
}

// A flash at the first beat of a cross-fade from a 4:3 picture into a 16:9 one: the 4:3
// picture's colour inverse, and beside it, where neither picture is yet, black as around any
// picture in a flash, not the inverse of black.
TEST_P(Crossfade, TheBarsStayBlackThroughAFlash) {
  const Rgb narrow_colour = {100, 160, 250};
  const std::vector<uint8_t> narrow = plain_png(8, 6, narrow_colour);
  const std::vector<uint8_t> wide = plain_png(16, 9, Rgb{200, 40, 10});
  ImageEntry images[] = {
      {narrow.data(), static_cast<int32_t>(narrow.size()), nullptr},
      {wide.data(), static_cast<int32_t>(wide.size()), nullptr},
  };
  const int32_t first[] = {0};
  const int32_t second[] = {1};
  const TimeLineRange ranges[] = {{0, 1, first, 1}, {2, time_line_open_end, second, 1, 400.0}};
  const TimeLine line = {500.0, ranges, 2, flash_every_beat, 100, nullptr, 0, 10000.0};
  const FrameChoice choice = frame_choice(line, 1000);
  ASSERT_EQ(choice.previous_image, 0);
  ASSERT_EQ(choice.crossfade_level, 0.0f);
  ASSERT_EQ(choice.flash_level, 0.0f);
  ::testing::internal::CaptureStdout();  // the shader logs
  Scene scene = scene_create(nullptr, images, static_cast<int32_t>(std::size(images)));
  scene_add_crossfade(scene);
  ::testing::internal::GetCapturedStdout();
  scene.screen = {picture_fit, 16, 9, display_desktop, 0, 0};
  scene_draw(scene, choice);
  const std::vector<uint8_t> frame = gl_test_read_frame();
  const Rgb inverse = {255 - narrow_colour[0], 255 - narrow_colour[1], 255 - narrow_colour[2]};
  EXPECT_EQ(wrong_in_row(frame, 160, 1120, inverse), 0);
  EXPECT_EQ(
      wrong_in_row(frame, 0, 160, Rgb{0, 0, 0}) + wrong_in_row(frame, 1120, 1280, Rgb{0, 0, 0}), 0);
  EXPECT_NO_GL_ERROR();
  scene_release(scene);
}

INSTANTIATE_ON_BOTH_GL_PATHS(Crossfade);

}  // namespace
