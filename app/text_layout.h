// Where a text layer's glyphs go on the drawable: pure arithmetic over the font atlas, shared
// by the drawing and by the checks of what it drew. Boxes are whole pixels from the
// drawable's bottom-left corner, as GL counts them (app/screen_layout.h).
#pragma once

#include <cstdint>

#include "app/layers.h"
#include "app/screen_layout.h"

struct PlacedGlyph {
  const FontGlyph* glyph;
  PixelBox box;  // never empty
};

// The line's height in pixels on the screen: size scaled from a screen 720 high.
float text_pixel_height(const TextLayer& text, const PixelBox& screen);

// The width of the dark outline drawn around every glyph, in whole pixels: a sixteenth of the
// line's height, at least 1.
int32_t text_outline_pixels(const TextLayer& text, const PixelBox& screen);

// The glyph a code point draws as: its own, or the atlas's first (the missing glyph's box).
const FontGlyph& font_glyph(const FontAtlas& font, uint32_t codepoint);

// Lays the text out on the screen: at most capacity glyphs with something to draw (the rest
// of a longer text is left out), their count returned and in block their boxes' union grown
// by the outline on every side, all that the text draws on (all zero for none). The text is UTF-8;
// a byte that starts no sequence draws as U+FFFD.
int32_t text_layout(const FontAtlas& font, const TextLayer& text, const PixelBox& screen,
                    PlacedGlyph* glyphs, int32_t capacity, PixelBox& block);
