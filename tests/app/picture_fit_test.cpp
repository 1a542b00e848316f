// How a picture meets the screen, drawn by the scene on a real context of each GL path: a
// portrait and a 4:3 picture fitted, filled and stretched on a 16:9 frame and on screens of
// other aspects. The picture's box is exact and every pixel outside it is black.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "app/image_table.h"
#include "app/scene.h"
#include "app/screen_layout.h"
#include "app/show.h"
#include "render/gl_entry_points.h"
#include "tests/frame_compare.h"
#include "tests/render/gl_test_context.h"
#include "tests/render/png_test_util.h"

namespace {

// Checks the layout arithmetic first by itself, then as pixels. The first test feeds sizes to
// screen_box, its result to picture_box, and compares whole boxes with same_box. The second draws
// PNG pictures through one scene, reads the frame back, and compares it with separately resampled
// copies of the same pictures. Both tables work out their boxes by the same rules, so a change to
// rounding or centring has to be made in both.
bool same_box(const PixelBox& a, const PixelBox& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(ScreenLayout, BoxesAreCentredAndRoundedToWholePixels) {
  struct Case {
    const char* name;
    int32_t drawable_width, drawable_height, aspect_width, aspect_height;
    int32_t picture_width, picture_height, fit;
    PixelBox screen, picture;
  };
  // Boxes count from the bottom-left. The portrait fitted is 720 * 9 / 16 = 405 wide, and the 875
  // pixels left over put it at x 437, half rounded down. Filled, it is 1280 * 16 / 9 = 2275.6, so
  // 2276 high, and starts at (720 - 2276) / 2 = -778. Sizes round to the nearest pixel, as 100 * 2
  // / 3 gives 67, while positions round down, as 33 / 2 gives 16.
  const Case cases[] = {
      {"16:9 on its own shape",
       1280,
       720,
       16,
       9,
       16,
       9,
       picture_fit,
       {0, 0, 1280, 720},
       {0, 0, 1280, 720}},
      {"portrait fitted",
       1280,
       720,
       16,
       9,
       9,
       16,
       picture_fit,
       {0, 0, 1280, 720},
       {437, 0, 405, 720}},
      {"portrait filled: cut above and below",
       1280,
       720,
       16,
       9,
       9,
       16,
       picture_fill,
       {0, 0, 1280, 720},
       {0, -778, 1280, 2276}},
      {"4:3 fitted", 1280, 720, 16, 9, 4, 3, picture_fit, {0, 0, 1280, 720}, {160, 0, 960, 720}},
      {"4:3 filled", 1280, 720, 16, 9, 4, 3, picture_fill, {0, 0, 1280, 720}, {0, -120, 1280, 960}},
      {"4:3 stretched",
       1280,
       720,
       16,
       9,
       4,
       3,
       picture_stretch,
       {0, 0, 1280, 720},
       {0, 0, 1280, 720}},
      {"a 16:9 screen on a 4:3 drawable",
       1024,
       768,
       16,
       9,
       4,
       3,
       picture_fit,
       {0, 96, 1024, 576},
       {128, 96, 768, 576}},
      {"the odd pixel goes right",
       1281,
       720,
       16,
       9,
       16,
       9,
       picture_fit,
       {0, 0, 1280, 720},
       {0, 0, 1280, 720}},
      {"and to the top",
       1280,
       723,
       16,
       9,
       16,
       9,
       picture_fit,
       {0, 1, 1280, 720},
       {0, 1, 1280, 720}},
      {"aspect any: the whole drawable",
       1000,
       1000,
       0,
       0,
       4,
       3,
       picture_stretch,
       {0, 0, 1000, 1000},
       {0, 0, 1000, 1000}},
      {"wide filled on a square screen: cut left and right, an odd cut more on the left",
       1000,
       1000,
       1,
       1,
       3,
       1,
       picture_fill,
       {0, 0, 1000, 1000},
       {-1000, 0, 3000, 1000}},
      {"a picture of no size takes the screen",
       1280,
       720,
       4,
       3,
       0,
       0,
       picture_fit,
       {160, 0, 960, 720},
       {160, 0, 960, 720}},
      {"rounded halves up", 100, 100, 1, 1, 2, 3, picture_fit, {0, 0, 100, 100}, {16, 0, 67, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PixelBox screen =
        screen_box(c.drawable_width, c.drawable_height, c.aspect_width, c.aspect_height);
    EXPECT_TRUE(same_box(screen, c.screen))
        << screen.x << " " << screen.y << " " << screen.width << " " << screen.height;
    // The picture is placed in the screen box just computed, not in the expected one, so a wrong
    // screen box usually fails both checks of its case.
    const PixelBox picture = picture_box(screen, c.picture_width, c.picture_height, c.fit);
    EXPECT_TRUE(same_box(picture, c.picture))
        << picture.x << " " << picture.y << " " << picture.width << " " << picture.height;
  }
  // A box beyond GL's largest viewport shrinks about its centre, an odd pixel more cut below
  // and on the left.
  EXPECT_TRUE(
      same_box(box_within({0, -20120, 1280, 40960}, 16384, 16384), {0, -7832, 1280, 16384}));
  // Each axis is limited by itself. The width of 21 is 11 over the limit of 10, so the left edge
  // moves by 5, from -5 to 0, and the right edge by 6; the height of 9 is within its limit, so y
  // and height stay.
  EXPECT_TRUE(same_box(box_within({-5, 3, 21, 9}, 10, 10), {0, 3, 10, 9}));
  // A limit of 0 counts as no limit: the box comes back unchanged.
  EXPECT_TRUE(same_box(box_within({-5, 3, 21, 9}, 0, 0), {-5, 3, 21, 9}));
}

class PictureFit : public GlPathTest {};

// The frame as gl_test_read_frame gives it, rows turned top row first.
std::vector<uint8_t> top_row_first(const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> rows(frame.size());
  const size_t row_bytes = static_cast<size_t>(test_frame_width) * 4;
  // Row 0 of the result is row 719 of a 720-row frame. The frame must hold exactly
  // test_frame_height rows of four-byte pixels, or the source index runs out of range.
  for (int y = 0; y < test_frame_height; ++y) {
    std::memcpy(&rows[static_cast<size_t>(y) * row_bytes],
                &frame[static_cast<size_t>(test_frame_height - 1 - y) * row_bytes], row_bytes);
  }
  return rows;
}

TEST_P(PictureFit, ThePictureFillsItsBoxAndTheRestIsBlack) {
  // A portrait and a 4:3 picture, as PNG files, and a plain one of the screen's own shape.
  const std::vector<uint8_t> portrait = png_encode(9, 16, 3, test_pattern(9, 16, 3));
  const std::vector<uint8_t> four_three = png_encode(8, 6, 3, test_pattern(8, 6, 3));
  // 32 times as tall as wide: filling 1280 pixels across, 40,960 high, beyond GL's viewport.
  const std::vector<uint8_t> tall = png_encode(2, 64, 3, test_pattern(2, 64, 3));
  // The entries only point at the PNG bytes, so the three vectors have to outlive their use by the
  // scene. The order here must match that of resampled below, since Case::image indexes both.
  ImageEntry images[] = {
      {portrait.data(), static_cast<int32_t>(portrait.size()), nullptr},
      {four_three.data(), static_cast<int32_t>(four_three.size()), nullptr},
      {tall.data(), static_cast<int32_t>(tall.size()), nullptr},
  };
  const std::vector<uint8_t> resampled[] = {
      resampled_png(portrait.data(), static_cast<int32_t>(portrait.size())),
      resampled_png(four_three.data(), static_cast<int32_t>(four_three.size())),
      resampled_png(tall.data(), static_cast<int32_t>(tall.size()))};
  struct Case {
    const char* name;
    int32_t image;
    ShowScreen screen;
    PixelBox screen_box;  // on the 1280 x 720 frame, from the bottom-left
    PixelBox picture_box;
  };
  // The square screen is 720 x 720 at x (1280 - 720) / 2 = 280; the portrait filling it is 720 *
  // 16 / 9 = 1280 high, from y -280. The tall picture would be 1280 * 64 / 2 = 40960 high from y
  // -20120; limited to 16384 about its centre, it starts 12288 higher, at -7832.
  const Case cases[] = {
      {"portrait fitted",
       0,
       {picture_fit, 16, 9, display_desktop, 0, 0},
       {0, 0, 1280, 720},
       {437, 0, 405, 720}},
      {"portrait filled",
       0,
       {picture_fill, 16, 9, display_desktop, 0, 0},
       {0, 0, 1280, 720},
       {0, -778, 1280, 2276}},
      {"portrait stretched",
       0,
       {picture_stretch, 16, 9, display_desktop, 0, 0},
       {0, 0, 1280, 720},
       {0, 0, 1280, 720}},
      {"4:3 fitted",
       1,
       {picture_fit, 16, 9, display_desktop, 0, 0},
       {0, 0, 1280, 720},
       {160, 0, 960, 720}},
      {"4:3 filled",
       1,
       {picture_fill, 16, 9, display_desktop, 0, 0},
       {0, 0, 1280, 720},
       {0, -120, 1280, 960}},
      {"4:3 stretched",
       1,
       {picture_stretch, 16, 9, display_desktop, 0, 0},
       {0, 0, 1280, 720},
       {0, 0, 1280, 720}},
      {"portrait filled on a square screen: cut at its top and bottom",
       0,
       {picture_fill, 1, 1, display_desktop, 0, 0},
       {280, 0, 720, 720},
       {280, -280, 720, 1280}},
      {"4:3 stretched on a 1:2 screen",
       1,
       {picture_stretch, 1, 2, display_desktop, 0, 0},
       {460, 0, 360, 720},
       {460, 0, 360, 720}},
      {"a very tall picture filled: squeezed to the largest viewport",
       2,
       {picture_fill, 16, 9, display_desktop, 0, 0},
       {0, 0, 1280, 720},
       {0, -7832, 1280, 16384}},
  };
  ::testing::internal::CaptureStdout();  // the shader logs
  Scene scene = scene_create(nullptr, images, static_cast<int32_t>(std::size(images)));
  ::testing::internal::GetCapturedStdout();
  // The expected boxes hold only for a drawable of the test frame's size, which the scene is not
  // passed here and has to know by itself.
  EXPECT_EQ(scene.drawable_width, test_frame_width);
  EXPECT_EQ(scene.drawable_height, test_frame_height);
  // Mesa's llvmpipe, which the case that reaches beyond it is set for.
  ASSERT_EQ(scene.max_viewport_width, 16384);
  ASSERT_EQ(scene.max_viewport_height, 16384);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One scene serves all the cases and only its screen changes, so anything an earlier draw
    // leaves behind, such as a scissor box or pixels not cleared, shows up as a failure in a later
    // case.
    scene.screen = c.screen;
    for (const float level : {0.0f, 1.0f}) {
      scene_draw(scene, FrameChoice{c.image, level});
      // The pixels are turned to top row first for the comparison, yet the boxes handed over with
      // them still count y from the bottom.
      const std::vector<uint8_t> frame = top_row_first(gl_test_read_frame());
      const FrameComparison result =
          frame_compare_in_box(frame.data(), test_frame_width, test_frame_height, 4,
                               resampled[c.image], level, 1.0, c.picture_box, c.screen_box);
      EXPECT_EQ(result.wrong, 0) << result.first_wrong;
      // Every pixel outside the picture where it shows, exactly.
      const int64_t shown_width = std::min(c.picture_box.width, c.screen_box.width);
      const int64_t shown_height = std::min(c.picture_box.height, c.screen_box.height);
      EXPECT_EQ(result.black,
                int64_t{test_frame_width} * test_frame_height - shown_width * shown_height);
      // Guards against an empty success: with few picture pixels compared, wrong could be 0
      // whatever was drawn. More than half of the visible ones must have been checked.
      EXPECT_GT(result.checked - result.black, shown_width * shown_height / 2);
    }
  }
  // The scissor test is off again, and the next draw clears the whole frame.
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  // GL keeps an error until it is asked for, so one check after the loop also covers the draws
  // before it.
  EXPECT_NO_GL_ERROR();
  scene_release(scene);
}

// A TEST_P runs only once its suite is instantiated; without this line the drawing test would not
// run on either path.
INSTANTIATE_ON_BOTH_GL_PATHS(PictureFit);

}  // namespace
