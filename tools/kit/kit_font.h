// The font atlas of a kit's texts: the glyphs their code points need, rasterised from a font
// of Debian's fonts-dejavu-core with stb_truetype and packed with stb_rect_pack into an alpha
// bitmap, for the show to link in or the capture tool to draw with. Only the glyphs used are
// made, into the smallest atlas (sides powers of two) they fit in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/layers.h"

// DejaVu Sans Bold: Latin, Greek, Cyrillic, Armenian, Georgian, IPA and many symbols. Glyphs
// are drawn one after another, without shaping or right-to-left order.
inline constexpr const char* kit_font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// The atlas's glyphs are made at most this high, and at least as high as a line of the
// largest text on a 1080-line screen, up to this.
inline constexpr float kit_font_max_pixel_height = 128.0f;

struct KitFont {
  std::vector<uint8_t> alpha;
  std::vector<FontGlyph> glyphs;  // sorted; the first is the missing glyph's box
  FontAtlas atlas;                // points into the two above
  // The code points the font lacks, ascending, each with the first text that holds it.
  struct Missing {
    uint32_t codepoint;
    size_t text;
  };
  std::vector<Missing> missing;
};

// Makes the atlas of every code point of texts (line feeds aside) at pixel_height (capped at
// kit_font_max_pixel_height), from the font at font_path. False with why in error when the
// font cannot be read or the glyphs do not fit in 1024 x 1024.
bool kit_font_build(const std::vector<std::string>& texts, float pixel_height,
                    const std::string& font_path, KitFont& font, std::string& error);
