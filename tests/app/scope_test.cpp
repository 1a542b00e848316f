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
#include "app/text_layout.h"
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

TEST(ScopeLayout, TheAreaLeavesTheSharesAskedForAboveAndBelow) {
  struct Case {
    const char* name;
    PixelBox screen;
    int32_t top, bottom;
    PixelBox area;
  };
  const Case cases[] = {
      {"nothing left: the screen", {0, 0, 1280, 720}, 0, 0, {0, 0, 1280, 720}},
      {"the top fifth", {0, 0, 1280, 720}, 20, 0, {0, 0, 1280, 576}},
      {"a tenth below too", {0, 0, 1280, 720}, 20, 10, {0, 72, 1280, 504}},
      {"an offset screen", {10, 50, 640, 360}, 25, 0, {10, 50, 640, 270}},
      {"shares of an odd height rounded down", {0, 1, 1920, 1081}, 20, 5, {0, 55, 1920, 811}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowLayers layers{nullptr, 0, nullptr, scopes_grid, 1u};
    layers.scope_top_clear = c.top;
    layers.scope_bottom_clear = c.bottom;
    const PixelBox area = scope_area(c.screen, layers);
    EXPECT_TRUE(same_box(area, c.area))
        << area.x << " " << area.y << " " << area.width << " " << area.height;
  }
  // The grid and the row within the area: six scopes under the top fifth, the first at the
  // area's top left; a row of four across the area's middle third.
  const PixelBox area{0, 0, 1280, 576};
  EXPECT_TRUE(same_box(scope_box(area, scopes_grid, 6, 0), PixelBox{32, 393, 576, 174}));
  EXPECT_TRUE(same_box(scope_box(area, scopes_row, 4, 0), PixelBox{16, 201, 288, 174}));
}

TEST(ScopeLabel, TheWholeLabelTheNumberOrNoneAsTheBoxHasRoom) {
  KitFont font;
  std::string error;
  ASSERT_TRUE(
      kit_font_build({"0123456789 abcdefghijklmnopqrstuvwxyz"}, 72.0f, kit_font_path, font, error))
      << error;
  struct Case {
    const char* name;
    PixelBox box;
    int32_t channel;
    const char* instrument;
    const char* label;  // null: none
    float size;         // on the box as a screen 720 high
  };
  const PixelBox small_video{0, 0, 640, 360};
  const PixelBox full_hd{0, 0, 1920, 1080};
  const Case cases[] = {
      {"a large box: the whole label, a line an eighth of its height",
       {0, 0, 576, 324},
       2,
       "bass",
       "3 bass",
       90.0f},
      {"a box of 80: a line of 12 pixels, more than an eighth",
       {0, 0, 300, 80},
       0,
       "kick",
       "1 kick",
       108.0f},
      {"a box of 48: 12 pixels, a quarter of it", {0, 0, 300, 48}, 6, "pad", "7 pad", 180.0f},
      {"a box of 47: none", {0, 0, 300, 47}, 6, "pad", nullptr, 0.0f},
      {"a narrow box: the number alone",
       {0, 0, 60, 60},
       11,
       "a long instrument name",
       "12",
       144.0f},
      {"too narrow for the number", {0, 0, 14, 60}, 11, "a long instrument name", nullptr, 0.0f},
      {"32 scopes on a small video: none", scope_box(small_video, scopes_grid, 32, 0), 0, "kick",
       nullptr, 0.0f},
      {"32 scopes in full HD: whole labels", scope_box(full_hd, scopes_grid, 32, 31), 31,
       "string section", "32 string section", 90.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char text[scope_label_capacity];
    TextLayer label{};
    const bool shown = scope_label(font.atlas, c.box, c.channel, c.instrument, text, label);
    ASSERT_EQ(shown, c.label != nullptr);
    if (!shown) continue;
    EXPECT_STREQ(label.text, c.label);
    EXPECT_EQ(label.text, text);
    EXPECT_EQ(label.place, text_top_left);
    EXPECT_EQ(label.size, c.size);
    // The label, its outline too, lies in the box.
    PlacedGlyph glyphs[scope_label_capacity];
    PixelBox block{};
    ASSERT_GT(text_layout(font.atlas, label, c.box, glyphs, scope_label_capacity, block), 0);
    EXPECT_GE(block.x, c.box.x);
    EXPECT_GE(block.y, c.box.y);
    EXPECT_LE(block.x + block.width, c.box.x + c.box.width);
    EXPECT_LE(block.y + block.height, c.box.y + c.box.height);
  }
}

class ScopeDraw : public GlPathTest {
 protected:
  // The frame's scopes drawn over a black picture on the whole test frame: its pixels, four
  // bytes each, bottom row first.
  static std::vector<uint8_t> draw(const ShowLayers& layers, const ScopeFrame& frame) {
    std::vector<uint8_t> black(16 * 9 * 3, 0);
    const std::vector<uint8_t> png = png_encode(16, 9, 3, black);
    ImageEntry images[] = {{png.data(), static_cast<int32_t>(png.size()), nullptr}};
    ::testing::internal::CaptureStdout();  // the shader logs
    Scene scene = scene_create(nullptr, images, 1);
    TextRenderer text = text_renderer_create(&layers);
    ScopeRenderer scopes = scope_renderer_create(&layers);
    ::testing::internal::GetCapturedStdout();
    scene.screen = {picture_stretch, 16, 9, display_desktop, 0, 0};
    scene_draw(scene, FrameChoice{0, 4.0f});
    scope_draw(scopes, text, scene.quad, PixelBox{0, 0, test_frame_width, test_frame_height},
               &frame, 0.0f, 1.0f);
    std::vector<uint8_t> pixels = gl_test_read_frame();
    EXPECT_NO_GL_ERROR();
    scope_renderer_release(scopes);
    text_renderer_release(text);
    scene_release(scene);
    return pixels;
  }
};

TEST_P(ScopeDraw, ASquareWavesLineLiesAtItsValuesHeights) {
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
  const PixelBox box =
      scope_box(PixelBox{0, 0, test_frame_width, test_frame_height}, scopes_grid, 1, 0);
  const std::vector<uint8_t> pixels = draw(layers, frame);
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
}

// 32 silent channels below the top 60% of the screen: boxes 34 pixels high, too low for a
// label, each with its flat line across its middle, and nothing drawn above the area.
TEST_P(ScopeDraw, BoxesTooLowForALabelShowTheirLinesAloneInTheArea) {
  KitFont font;
  std::string error;
  ASSERT_TRUE(kit_font_build({"0123456789 flat"}, 72.0f, kit_font_path, font, error)) << error;
  const char* names[] = {"flat"};
  ShowLayers layers{nullptr, 0, &font.atlas, scopes_grid, 0xffffffffu, names, 1, false, 60, 0};
  const std::vector<int16_t> values(static_cast<size_t>(32) * scope_points, 0);
  const std::vector<int16_t> instruments(32, 0);
  const ScopeFrame frame{values.data(), instruments.data(), 32};
  const PixelBox area = scope_area(PixelBox{0, 0, test_frame_width, test_frame_height}, layers);
  ASSERT_TRUE(same_box(area, PixelBox{0, 0, 1280, 288}));
  const std::vector<uint8_t> pixels = draw(layers, frame);
  std::vector<int> lit_in(32, 0);
  int stray = 0;
  for (int y = 0; y < test_frame_height; ++y) {
    for (int x = 0; x < test_frame_width; ++x) {
      if (pixels[(static_cast<size_t>(y) * test_frame_width + x) * 4] == 0) continue;
      bool on_a_line = false;
      for (int32_t s = 0; s < 32 && !on_a_line; ++s) {
        const PixelBox box = scope_box(area, scopes_grid, 32, s);
        ASSERT_EQ(box.height, 34);
        on_a_line = x >= box.x && x < box.x + box.width &&
                    std::abs(2 * y + 1 - (2 * box.y + box.height)) <= 4;
        lit_in[static_cast<size_t>(s)] += on_a_line ? 1 : 0;
      }
      stray += on_a_line ? 0 : 1;
    }
  }
  EXPECT_EQ(stray, 0);
  for (int32_t s = 0; s < 32; ++s) EXPECT_GE(lit_in[static_cast<size_t>(s)], 288) << "scope " << s;
}

INSTANTIATE_ON_BOTH_GL_PATHS(ScopeDraw);

}  // namespace
