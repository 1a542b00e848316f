// Text layers: how much of a text shows at a song time, where its glyphs go (on an atlas of
// the test's own, whose numbers give whole pixels), and a text drawn by the real font over a
// picture on a context of each GL path: every pixel outside the text's box is the picture's,
// inside it the glyphs are lit, white at full level and halfway at half of it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "app/image_table.h"
#include "app/layers.h"
#include "app/scene.h"
#include "app/screen_layout.h"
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

TEST(TextLevel, RisesOverTheFadeAfterTheStartAndFallsBeforeTheEnd) {
  const TextLayer faded{"t", 1000.0, 3000.0, 400.0, text_center, 48.0f};
  const TextLayer short_span{"t", 1000.0, 1400.0, 400.0, text_center, 48.0f};
  const TextLayer cut{"t", 1000.0, 3000.0, 0.0, text_center, 48.0f};
  struct Case {
    const TextLayer* text;
    uint32_t song_time_ms;
    float level;
  };
  const Case cases[] = {
      {&faded, 999, 0.0f},        {&faded, 1000, 0.0f},      {&faded, 1100, 0.25f},
      {&faded, 1400, 1.0f},       {&faded, 2700, 0.75f},     {&faded, 2999, 0.0025f},
      {&faded, 3000, 0.0f},       {&short_span, 1200, 0.5f},  // the two fades meet
      {&short_span, 1300, 0.25f}, {&cut, 1000, 1.0f},        {&cut, 2999, 1.0f},
      {&cut, 3000, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "song time " << c.song_time_ms);
    EXPECT_EQ(text_level(*c.text, c.song_time_ms), c.level);
  }
}

// An atlas of three glyphs at 10 pixels: the missing glyph's box, a space and an A.
const FontGlyph test_glyphs[] = {
    {0, 0, 0, 5, 7, 1, 7, 7.0f},
    {32, 0, 0, 0, 0, 0, 0, 4.0f},
    {65, 6, 0, 6, 8, 1, 8, 8.0f},
};
const uint8_t test_alpha[16 * 8] = {};
const FontAtlas test_font{test_alpha, 16, 8, 10.0f, 8.0f, 12.0f, test_glyphs, 3};

TEST(TextLayout, GlyphsStandAtTheirPlaceScaledWithTheScreen) {
  struct Case {
    const char* name;
    const char* text;
    int32_t place;
    PixelBox screen;
    PixelBox block;
    int32_t count;
  };
  // Size 20 on a screen 720 high: twice the atlas's pixels; the margin is 36; the block
  // reaches the outline's pixel past the glyphs on every side.
  const PixelBox hd{0, 0, 1280, 720};
  const Case cases[] = {
      {"centred", "AA", text_center, hd, {625, 353, 30, 18}, 2},
      {"top left, a margin in", "AA", text_top_left, hd, {37, 667, 30, 18}, 2},
      {"bottom right", "AA", text_bottom_right, hd, {1213, 39, 30, 18}, 2},
      {"a space advances and draws nothing", "A A", text_center, hd, {621, 353, 38, 18}, 2},
      {"two lines at the top, each centred", "A\nA", text_top, hd, {633, 643, 14, 42}, 2},
      {"a missing glyph draws the box", "\xce\xa9", text_center, hd, {634, 353, 12, 16}, 1},
      {"a screen twice as high, offset: the glyphs twice, the outline 3 pixels",
       "AA",
       text_top_left,
       {100, 50, 2560, 1440},
       {173, 1383, 62, 38},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextLayer text{c.text, 0.0, 1000.0, 0.0, c.place, 20.0f};
    PlacedGlyph glyphs[8];
    PixelBox block{};
    EXPECT_EQ(text_layout(test_font, text, c.screen, glyphs, 8, block), c.count);
    EXPECT_TRUE(same_box(block, c.block))
        << block.x << " " << block.y << " " << block.width << " " << block.height;
  }
  // Past the capacity the rest is left out.
  const TextLayer long_text{"AAAA", 0.0, 1000.0, 0.0, text_center, 20.0f};
  PlacedGlyph glyphs[2];
  PixelBox block{};
  EXPECT_EQ(text_layout(test_font, long_text, hd, glyphs, 2, block), 2);
  EXPECT_EQ(glyphs[1].box.x - glyphs[0].box.x, 16);
  // The glyphs' own boxes do not grow: the first A of the centred case.
  text_layout(test_font, TextLayer{"AA", 0.0, 1000.0, 0.0, text_center, 20.0f}, hd, glyphs, 2,
              block);
  EXPECT_TRUE(same_box(glyphs[0].box, PixelBox{626, 354, 12, 16}));
}

TEST(TextOutline, ASixteenthOfTheLineRoundedAndAtLeastAPixel) {
  struct Case {
    float size;
    int32_t screen_height;
    int32_t pixels;
  };
  const Case cases[] = {
      {8.0f, 720, 1},      // half a pixel: still one
      {20.0f, 720, 1},     // 1.25
      {24.0f, 720, 2},     // 1.5, rounded up
      {40.0f, 720, 3},     // 2.5, rounded up
      {64.0f, 720, 4},     // exactly
      {40.0f, 360, 1},     // the line of 20 pixels a small video makes of it
      {40.0f, 1080, 4},    // 3.75
      {360.0f, 2160, 68},  // 67.5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " on " << c.screen_height);
    const TextLayer text{"A", 0.0, 1000.0, 0.0, text_center, c.size};
    EXPECT_EQ(text_outline_pixels(text, PixelBox{0, 0, c.screen_height * 16 / 9, c.screen_height}),
              c.pixels);
  }
}

class TextDraw : public GlPathTest {};

using Rgb = std::array<int, 3>;

TEST_P(TextDraw, TheTextLightsItsBoxOverItsOutlineAndLeavesTheRestAlone) {
  KitFont font;
  std::string error;
  ASSERT_TRUE(kit_font_build({"Pulse Ωж"}, 96.0f, kit_font_path, font, error)) << error;
  EXPECT_TRUE(font.missing.empty());
  const TextLayer texts[] = {{"Pulse Ωж", 1000.0, 3000.0, 500.0, text_top_left, 64.0f}};
  const ShowLayers layers{texts, 1, &font.atlas};
  const PixelBox screen{0, 0, test_frame_width, test_frame_height};
  PlacedGlyph glyphs[text_glyph_capacity];
  PixelBox block{};
  ASSERT_EQ(text_layout(font.atlas, texts[0], screen, glyphs, text_glyph_capacity, block), 7);
  const int32_t outline = text_outline_pixels(texts[0], screen);
  ASSERT_EQ(outline, 4);
  struct Case {
    Rgb background;
    uint32_t song_time_ms;
    int brightest;  // of the red channel in the block
    int darkest;
  };
  // At full level the glyphs are white over a black outline. At half level the outline
  // halves the picture first (20 to 10), and the glyph's white at half goes over that:
  // 10 / 2 + 255 / 2, 132.5, which GL rounds up; where two glyphs' outlines meet, each halves
  // it (5). Before the text's span nothing is drawn. A white picture shows the text by its
  // outline alone.
  const Rgb blue = {20, 60, 100};
  const Rgb white = {255, 255, 255};
  for (const Case c : {Case{blue, 1250, 133, 5}, Case{blue, 2000, 255, 0}, Case{blue, 500, 20, 20},
                       Case{white, 2000, 255, 0}}) {
    SCOPED_TRACE(testing::Message() << "song time " << c.song_time_ms << " over " << c.background[0]
                                    << " " << c.background[1] << " " << c.background[2]);
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 16 * 9; ++i)
      pixels.insert(pixels.end(), c.background.begin(), c.background.end());
    const std::vector<uint8_t> png = png_encode(16, 9, 3, pixels);
    ImageEntry images[] = {{png.data(), static_cast<int32_t>(png.size()), nullptr}};
    ::testing::internal::CaptureStdout();  // the shader logs
    Scene scene = scene_create(nullptr, images, 1);
    TextRenderer text = text_renderer_create(&layers);
    ::testing::internal::GetCapturedStdout();
    scene.screen = {picture_stretch, 16, 9, display_desktop, 0, 0};
    scene_draw(scene, FrameChoice{0, 4.0f});
    text_draw(text, scene.quad, screen, c.song_time_ms, 1.0f);
    const std::vector<uint8_t> frame = gl_test_read_frame();  // bottom row first, as GL counts
    const auto at = [&](int x, int y) {
      return &frame[(static_cast<size_t>(y) * test_frame_width + x) * 4];
    };
    const auto within = [](const PixelBox& b, int x, int y) {
      return x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
    };
    int outside_changed = 0;
    int inside_lit = 0;
    int brightest = 0;
    int darkest = 255;
    for (int y = 0; y < test_frame_height; ++y) {
      for (int x = 0; x < test_frame_width; ++x) {
        const uint8_t* p = at(x, y);
        const bool changed =
            p[0] != c.background[0] || p[1] != c.background[1] || p[2] != c.background[2];
        if (!within(block, x, y)) {
          outside_changed += changed ? 1 : 0;
          continue;
        }
        inside_lit += p[0] > c.background[0] ? 1 : 0;
        brightest = std::max(brightest, static_cast<int>(p[0]));
        darkest = std::min(darkest, static_cast<int>(p[0]));
      }
    }
    EXPECT_EQ(outside_changed, 0);
    EXPECT_EQ(brightest, c.brightest);
    EXPECT_EQ(darkest, c.darkest);
    if (c.background == blue && c.brightest > c.background[0]) {
      EXPECT_GT(inside_lit, block.width * block.height / 5);
    }
    // At full level each glyph's outline: black pixels in the ring the outline adds around
    // its box, where the glyph itself draws nothing.
    for (int32_t g = 0; c.darkest == 0 && g < 7; ++g) {
      const PixelBox& box = glyphs[g].box;
      const PixelBox grown{box.x - outline, box.y - outline, box.width + 2 * outline,
                           box.height + 2 * outline};
      int black = 0;
      for (int y = grown.y; y < grown.y + grown.height; ++y) {
        for (int x = grown.x; x < grown.x + grown.width; ++x) {
          const uint8_t* p = at(x, y);
          black += !within(box, x, y) && p[0] == 0 && p[1] == 0 && p[2] == 0 ? 1 : 0;
        }
      }
      SCOPED_TRACE(testing::Message() << "glyph " << g);
      EXPECT_GT(black, box.width + box.height);
    }
    // Blending is off again for the next frame's picture.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_NO_GL_ERROR();
    text_renderer_release(text);
    scene_release(scene);
  }
}

INSTANTIATE_ON_BOTH_GL_PATHS(TextDraw);

}  // namespace
