/*
 * Turns a text and its place on the screen into pixel boxes for its glyphs, with y growing
 * upwards. The text is read as UTF-8 one line at a time: a first walk over a line measures it,
 * which fixes where the pen starts, and a second walk places its glyphs. Both walks decode and
 * look up glyphs through the same two functions, so the measured width matches what is placed. The
 * block handed back includes the outline, so that a caller can test whether the drawn text fits
 * somewhere.
 */
#include "app/text_layout.h"

#include <algorithm>
#include <cmath>

namespace {

// The screen's height a layer's size counts on.
constexpr float size_screen_height = 720.0f;
// How far from the screen's edges a text set against them stands, of the screen's height.
constexpr float margin_fraction = 0.05f;

// The code point at text[at], advancing at past it. Kit texts are checked UTF-8; anything
// else still ends and draws as the replacement character.
uint32_t next_codepoint(const char* text, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  const int length = lead < 0x80         ? 1
                     : (lead >> 5) == 6  ? 2
                     : (lead >> 4) == 14 ? 3
                     : (lead >> 3) == 30 ? 4
                                         : 0;
  // A continuation byte or an invalid lead is passed over alone, so the walk always moves forward.
  if (length == 0) {
    ++at;
    return 0xfffd;
  }
  // Keeps the lead's payload bits: 5, 4 or 3 of them for lengths 2, 3 and 4. The bytes C3 A9 give
  // 3, then 3 × 64 + 41 = 233, which is é.
  uint32_t code = length == 1 ? lead : lead & (0x7fu >> length);
  for (int i = 1; i < length; ++i) {
    const uint8_t next = byte(at + static_cast<size_t>(i));
    // The closing zero fails this test too, so a sequence cut short at the end does not read past
    // the text. The offending byte is not consumed: C3 41 gives the replacement character and then
    // A.
    if ((next & 0xc0) != 0x80) {
      at += static_cast<size_t>(i);
      return 0xfffd;
    }
    code = (code << 6) | (next & 0x3fu);
  }
  at += static_cast<size_t>(length);
  return code;
}

// The width of the line starting at text[at], in atlas pixels.
float line_width(const FontAtlas& font, const char* text, size_t at) {
  // at is a copy here, so the caller's position stays at the line's start for the second walk.
  float width = 0.0f;
  while (text[at] != '\0' && text[at] != '\n')
    width += font_glyph(font, next_codepoint(text, at)).advance;
  return width;
}

// A place that neither this nor at_right names is centred across; at_top and at_bottom work the
// same way for the height.
bool at_left(int32_t place) {
  return place == text_left || place == text_top_left || place == text_bottom_left;
}
bool at_right(int32_t place) {
  return place == text_right || place == text_top_right || place == text_bottom_right;
}
bool at_top(int32_t place) {
  return place == text_top || place == text_top_left || place == text_top_right;
}
bool at_bottom(int32_t place) {
  return place == text_bottom || place == text_bottom_left || place == text_bottom_right;
}

}  // namespace

// Size 90 is 90 pixels on a screen 720 high and 135 on one 1080 high.
float text_pixel_height(const TextLayer& text, const PixelBox& screen) {
  return text.size * static_cast<float>(screen.height) / size_screen_height;
}

// Text 90 pixels high gets round(5.625) = 6, and small text keeps at least 1.
int32_t text_outline_pixels(const TextLayer& text, const PixelBox& screen) {
  return std::max(1, static_cast<int32_t>(std::lround(text_pixel_height(text, screen) / 16.0f)));
}

// The binary search needs the glyphs sorted by rising code point. A character the font lacks gets
// the first glyph, so the font must have at least one.
const FontGlyph& font_glyph(const FontAtlas& font, uint32_t codepoint) {
  const FontGlyph* end = font.glyphs + font.glyph_count;
  const FontGlyph* found = std::lower_bound(
      font.glyphs, end, codepoint, [](const FontGlyph& g, uint32_t c) { return g.codepoint < c; });
  return found != end && found->codepoint == codepoint ? *found : font.glyphs[0];
}

int32_t text_layout(const FontAtlas& font, const TextLayer& text, const PixelBox& screen,
                    PlacedGlyph* glyphs, int32_t capacity, PixelBox& block) {
  // Set first, so that a text which places no glyph reports an empty block.
  block = PixelBox{0, 0, 0, 0};
  const float scale = text_pixel_height(text, screen) / font.pixel_height;
  int32_t lines = 1;
  for (const char* c = text.text; *c != '\0'; ++c) lines += *c == '\n' ? 1 : 0;
  const float margin = static_cast<float>(screen.height) * margin_fraction;
  const float line_step = font.line_height * scale;
  // The last line counts with the font's pixel height instead of a whole line step, so the spacing
  // below it does not push a centred text up.
  const float block_height = static_cast<float>(lines - 1) * line_step + font.pixel_height * scale;
  const float left = static_cast<float>(screen.x) + margin;
  const float right = static_cast<float>(screen.x + screen.width) - margin;
  // The block's upper edge. Centred, a block 90 high on a 720 high screen from y 0 has its top at
  // (720 + 90) / 2 = 405 and its bottom at 315.
  const float top = at_top(text.place) ? static_cast<float>(screen.y + screen.height) - margin
                    : at_bottom(text.place)
                        ? static_cast<float>(screen.y) + margin + block_height
                        : static_cast<float>(screen.y) +
                              (static_cast<float>(screen.height) + block_height) / 2.0f;
  int32_t count = 0;
  int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  size_t at = 0;
  for (int32_t line = 0; line < lines; ++line) {
    const float width = line_width(font, text.text, at) * scale;
    // Each line gets its own start, so lines of different widths are centred or set right one by
    // one.
    float pen = at_left(text.place)    ? left
                : at_right(text.place) ? right - width
                                       : static_cast<float>(screen.x) +
                                             (static_cast<float>(screen.width) - width) / 2.0f;
    const float baseline = top - font.ascent * scale - static_cast<float>(line) * line_step;
    while (text.text[at] != '\0' && text.text[at] != '\n') {
      const FontGlyph& glyph = font_glyph(font, next_codepoint(text.text, at));
      // Rounds from the exact pen position, which itself stays unrounded, so errors do not add up
      // along the line.
      const int32_t gx =
          static_cast<int32_t>(std::lround(pen + static_cast<float>(glyph.left) * scale));
      const int32_t gtop =
          static_cast<int32_t>(std::lround(baseline + static_cast<float>(glyph.top) * scale));
      const int32_t gw = static_cast<int32_t>(std::lround(static_cast<float>(glyph.width) * scale));
      const int32_t gh =
          static_cast<int32_t>(std::lround(static_cast<float>(glyph.height) * scale));
      pen += glyph.advance * scale;
      // Comes after the pen has moved, so a space still takes its width. At capacity the walk goes
      // on without storing, because at has to reach the line's end for the next line to start
      // correctly.
      if (gw <= 0 || gh <= 0 || count == capacity) continue;
      const PixelBox box{gx, gtop - gh, gw, gh};
      // Points into the font's own table, so the font must outlive the placed glyphs.
      glyphs[count++] = PlacedGlyph{&glyph, box};
      x0 = std::min(x0, box.x);
      y0 = std::min(y0, box.y);
      x1 = std::max(x1, box.x + box.width);
      y1 = std::max(y1, box.y + box.height);
    }
    if (text.text[at] == '\n') ++at;
  }
  const int32_t outline = text_outline_pixels(text, screen);
  if (count > 0) {
    // Grown by the outline on every side: glyphs from x 100 to 180 with an outline of 6 give a
    // block at x 94, 92 wide.
    block = PixelBox{x0 - outline, y0 - outline, x1 - x0 + 2 * outline, y1 - y0 + 2 * outline};
  }
  return count;
}
