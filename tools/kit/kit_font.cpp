/*
 * Gathers the distinct characters of a set of texts, draws those the font has into one alpha atlas
 * and records the metrics for laying them out. add_codepoints decodes each text into a map, which
 * kit_font_build splits into missing and drawable characters before packing the latter into
 * growing atlases until they fit. A character the font lacks does not fail the build but is
 * reported with the index of a text holding it.
 */
#include "tools/kit/kit_font.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// Both libraries stay private to this file; their own code is not held to our warnings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wcast-qual"
#define STBRP_STATIC
#define STB_RECT_PACK_IMPLEMENTATION
#include "stb_rect_pack.h"
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include "stb_truetype.h"
#pragma GCC diagnostic pop

namespace {

// A power of two, so that doubling from 64 lands on it exactly; the error for too many glyphs
// spells the number out again.
constexpr int max_atlas_side = 1024;

// The code points of UTF-8 text that has been checked to be UTF-8.
void add_codepoints(const std::string& text, size_t index, std::map<uint32_t, size_t>& codepoints) {
  // The lead byte gives the length and the top bits, each further byte six more: C3 A9 has length
  // 2, C3 & 1F = 3, and 3 << 6 | 29 = E9.
  for (size_t at = 0; at < text.size();) {
    const auto lead = static_cast<uint8_t>(text[at]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    uint32_t code = length == 1 ? lead : lead & (0x7fu >> length);
    for (size_t i = 1; i < length && at + i < text.size(); ++i) {
      code = (code << 6) | (static_cast<uint8_t>(text[at + i]) & 0x3fu);
    }
    // emplace leaves an existing entry alone, so with texts visited in order the lowest index
    // stays.
    if (code != '\n') codepoints.emplace(code, index);
    at += length;
  }
}

}  // namespace

bool kit_font_build(const std::vector<std::string>& texts, float pixel_height,
                    const std::string& font_path, KitFont& font, std::string& error) {
  // Clears an earlier build's results, since missing and glyphs are appended to below. After a
  // failure the font may be partly filled.
  font = KitFont{};
  std::ifstream in(font_path, std::ios::binary);
  const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  stbtt_fontinfo info{};
  // A file that did not open reads as empty, and must be caught before the library looks at its
  // header.
  if (file.empty() ||
      !stbtt_InitFont(&info, file.data(), stbtt_GetFontOffsetForIndex(file.data(), 0))) {
    error = font_path + ": cannot read the texts' font (Debian's fonts-dejavu-core)";
    return false;
  }
  std::map<uint32_t, size_t> used;  // with the first text holding each
  for (size_t t = 0; t < texts.size(); ++t) add_codepoints(texts[t], t, used);
  // Code point 0 stands for the missing glyph, which the font draws as its glyph 0.
  std::vector<int> codepoints{0};
  for (const auto& [c, text] : used) {
    if (stbtt_FindGlyphIndex(&info, static_cast<int>(c)) == 0) {
      font.missing.push_back({c, text});
    } else {
      codepoints.push_back(static_cast<int>(c));
    }
  }
  const float height = std::min(pixel_height, kit_font_max_pixel_height);
  // Filled in the order of codepoints, so one index serves both below.
  std::vector<stbtt_packedchar> packed(codepoints.size());
  stbtt_pack_range range{};
  range.font_size = height;
  range.array_of_unicode_codepoints = codepoints.data();
  range.num_chars = static_cast<int>(codepoints.size());
  range.chardata_for_range = packed.data();
  // The smallest atlas the glyphs fit in, its sides powers of two, no taller than wide.
  int atlas_width = 64;
  int atlas_height = 32;
  for (;;) {
    // The sizes tried run 64x32, 64x64, 128x64, 128x128 and so on; each try needs a buffer of its
    // own size, cleared of the last try's glyphs.
    font.alpha.assign(static_cast<size_t>(atlas_width) * static_cast<size_t>(atlas_height), 0);
    stbtt_pack_context pack{};
    // A pixel of nothing around each glyph: linear filtering at a glyph's edge reads no
    // neighbour.
    if (!stbtt_PackBegin(&pack, font.alpha.data(), atlas_width, atlas_height, 0, 1, nullptr)) {
      error = "no memory for the font atlas";
      return false;
    }
    const bool fitted = stbtt_PackFontRanges(&pack, file.data(), 0, &range, 1) != 0;
    stbtt_PackEnd(&pack);
    if (fitted) break;
    if (atlas_height < atlas_width) {
      atlas_height *= 2;
    } else if (atlas_width < max_atlas_side) {
      atlas_width *= 2;
      atlas_height = atlas_width / 2;
    } else {
      error = "the texts hold too many glyphs for a 1024 x 1024 atlas at " +
              std::to_string(static_cast<int>(height)) + " pixels";
      return false;
    }
  }
  int ascent = 0;
  int descent = 0;
  int gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  // Descent is negative below the baseline, so ascent - descent scales to the pixel height and the
  // line advance adds the gap.
  const float scale = stbtt_ScaleForPixelHeight(&info, height);
  for (size_t i = 0; i < codepoints.size(); ++i) {
    const stbtt_packedchar& p = packed[i];
    // The library's yoff runs down from the baseline to the glyph's top; negated, a top 12 pixels
    // above it is 12, not -12.
    font.glyphs.push_back(
        FontGlyph{static_cast<uint32_t>(codepoints[i]), static_cast<int16_t>(p.x0),
                  static_cast<int16_t>(p.y0), static_cast<int16_t>(p.x1 - p.x0),
                  static_cast<int16_t>(p.y1 - p.y0), static_cast<int16_t>(std::lround(p.xoff)),
                  static_cast<int16_t>(std::lround(-p.yoff)), p.xadvance});
  }
  // Holds pointers into alpha and glyphs, so it is set only once both have stopped growing.
  font.atlas = FontAtlas{font.alpha.data(),
                         atlas_width,
                         atlas_height,
                         height,
                         static_cast<float>(ascent) * scale,
                         static_cast<float>(ascent - descent + gap) * scale,
                         font.glyphs.data(),
                         static_cast<int32_t>(font.glyphs.size())};
  return true;
}
