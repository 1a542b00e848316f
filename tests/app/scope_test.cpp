// Scopes: where each channel's box goes, and a frame's values drawn by the scope program on a
// real context of each GL path: the line of a square wave lies at the heights its values
// give, scaled into the box, the labels sit in their boxes, and nothing is drawn beyond them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/image_table.h"
#include "app/layers.h"
#include "app/scene.h"
#include "app/scope_draw.h"
#include "app/scope_layout.h"
#include "app/show.h"
#include "app/text_draw.h"
#include "render/gl_entry_points.h"
#include "tests/render/gl_test_context.h"
#include "tests/render/png_test_util.h"
#include "tools/kit/kit_font.h"

namespace {

bool same_box(const PixelBox& a, const PixelBox& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(ScopeLayout, BoxesFillTheScreenInRowsOrOneRow) {
  struct Case {
    const char* name;
    int32_t arrangement, count, index;
    PixelBox box;
  };
  const PixelBox screen{0, 0, 1280, 720};
  const Case cases[] = {
      {"one scope: the whole screen, inset", scopes_grid, 1, 0, {64, 36, 1152, 648}},
      {"three: one column, the last at the bottom", scopes_grid, 3, 2, {64, 12, 1152, 216}},
      {"four: two columns, the second at the top right", scopes_grid, 4, 1, {672, 378, 576, 324}},
      {"nine: three columns", scopes_grid, 9, 4, {447, 252, 384, 216}},
      {"32: four columns of eight rows", scopes_grid, 32, 31, {976, 4, 288, 82}},
      {"a row of four across the middle third", scopes_row, 4, 3, {976, 252, 288, 216}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PixelBox box = scope_box(screen, c.arrangement, c.count, c.index);
    EXPECT_TRUE(same_box(box, c.box))
        << box.x << " " << box.y << " " << box.width << " " << box.height;
  }
}

class ScopeDraw : public GlPathTest {};

TEST_P(ScopeDraw, ASquareWavesLineLiesAtItsValuesHeights) {
  std::vector<uint8_t> black(16 * 9 * 3, 0);
  const std::vector<uint8_t> png = png_encode(16, 9, 3, black);
  ImageEntry images[] = {{png.data(), static_cast<int32_t>(png.size()), nullptr}};
  KitFont font;
  std::string error;
  ASSERT_TRUE(kit_font_build({"0123456789 square"}, 90.0f, kit_font_path, font, error)) << error;
  const char* names[] = {"square"};
  // Two channels, the second shown alone: a square of 40 frames high at +16384, 40 low at
  // -16384, beside a first channel that is loud and not shown.
  ShowLayers layers{nullptr, 0, &font.atlas, scopes_grid, 0b10u, names, 1, false};
  std::vector<int16_t> values(2 * scope_points, 30000);
  for (int32_t i = 0; i < scope_points; ++i) {
    values[static_cast<size_t>(scope_points + i)] = (i / 40) % 2 == 0 ? 16384 : -16384;
  }
  const int16_t instruments[] = {-1, 0};
  const ScopeFrame frame{values.data(), instruments, 2};
  ::testing::internal::CaptureStdout();  // the shader logs
  Scene scene = scene_create(nullptr, images, 1);
  TextRenderer text = text_renderer_create(&layers);
  ScopeRenderer scopes = scope_renderer_create(&layers);
  ::testing::internal::GetCapturedStdout();
  scene.screen = {picture_stretch, 16, 9, display_desktop, 0, 0};
  const PixelBox screen{0, 0, test_frame_width, test_frame_height};
  const PixelBox box = scope_box(screen, scopes_grid, 1, 0);
  scene_draw(scene, FrameChoice{0, 4.0f});
  scope_draw(scopes, text, scene.quad, screen, &frame, 0.0f, 1.0f);
  const std::vector<uint8_t> pixels = gl_test_read_frame();  // bottom row first
  const auto lit = [&](int x, int y) {
    return pixels[(static_cast<size_t>(y) * test_frame_width + x) * 4] > 0;
  };
  // Outside the box nothing; in it the line at 0.5 +- 0.45 x 0.5 of its height, from its
  // bottom, with the label in its top corner.
  int outside = 0;
  for (int y = 0; y < test_frame_height; ++y) {
    for (int x = 0; x < test_frame_width; ++x) {
      const bool inside =
          x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
      if (!inside && lit(x, y)) ++outside;
    }
  }
  EXPECT_EQ(outside, 0);
  const double high = box.y + box.height * (0.5 + 0.225);
  const double low = box.y + box.height * (0.5 - 0.225);
  // A column within a high stretch and one within a low stretch: each lit only about its
  // height, below the label (a line an eighth of the box high, a twentieth in from its top).
  const int label_bottom = box.y + box.height * 3 / 4;
  for (const auto& [point, height] : {std::pair{20, high}, std::pair{60, low}}) {
    const int x = box.x + (2 * point + 1) * box.width / (2 * scope_points);
    SCOPED_TRACE(testing::Message() << "point " << point << ", column " << x);
    int lowest = test_frame_height;
    int highest = -1;
    for (int y = box.y; y < label_bottom; ++y) {
      if (!lit(x, y)) continue;
      lowest = std::min(lowest, y);
      highest = std::max(highest, y);
    }
    EXPECT_LE(highest - lowest, 2);
    EXPECT_NEAR((lowest + highest + 1) / 2.0, height, 1.0);
  }
  // The label: something lit in the box's top quarter.
  int label = 0;
  for (int y = label_bottom; y < box.y + box.height; ++y) {
    for (int x = box.x; x < box.x + box.width / 2; ++x) label += lit(x, y) ? 1 : 0;
  }
  EXPECT_GT(label, 100);
  EXPECT_NO_GL_ERROR();
  scope_renderer_release(scopes);
  text_renderer_release(text);
  scene_release(scene);
}

INSTANTIATE_ON_BOTH_GL_PATHS(ScopeDraw);

}  // namespace
