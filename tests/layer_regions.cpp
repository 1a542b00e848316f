/*
 * Lists the boxes a show's layers may cover and turns such a list into a mask with one byte per
 * pixel. The boxes are worked out inside the show's screen box, but count from the drawable's
 * corner. The mask step widens each by a margin and turns GL's bottom-up rows into rows from the
 * top. Nothing is kept between calls.
 */
#include "tests/layer_regions.h"

#include <algorithm>
#include <bit>

#include "app/scope_layout.h"
#include "app/text_draw.h"
#include "app/text_layout.h"

std::vector<LayerRegion> layer_regions(const Show& show, int32_t width, int32_t height) {
  std::vector<LayerRegion> regions;
  if (show.layers == nullptr) return regions;
  const ShowLayers& layers = *show.layers;
  const PixelBox screen =
      screen_box(width, height, show.screen.aspect_width, show.screen.aspect_height);
  if (layers.scopes != scopes_none) {
    // The layout needs the number of shown channels, while index counts only those already placed:
    // bits 1 and 3 set give count 2, with channel 1 in place 0 and channel 3 in place 1.
    const int32_t count = std::popcount(layers.scope_channels);
    const PixelBox area = scope_area(screen, layers);
    int32_t index = 0;
    for (int32_t c = 0; c < 32; ++c) {
      if (((layers.scope_channels >> c) & 1u) == 0) continue;
      regions.push_back({layer_scope, c, scope_box(area, layers.scopes, count, index++)});
    }
  }
  // Scratch space for text_layout; only the block it reports is used, and a text whose block has
  // no width adds no region.
  std::vector<PlacedGlyph> glyphs(text_glyph_capacity);
  for (int32_t t = 0; t < layers.text_count && layers.font != nullptr; ++t) {
    PixelBox block{};
    text_layout(*layers.font, layers.texts[t], screen, glyphs.data(), text_glyph_capacity, block);
    if (block.width > 0) regions.push_back({layer_text, t, block});
  }
  // The region spans the screen's whole width, so it holds at any moment of the run. A screen 1080
  // high gives 6 rows, one 200 high the minimum of 2.
  if (layers.progress) {
    // As app/scope_draw.cpp draws it: along the screen's bottom, as far as the run has gone.
    regions.push_back(
        {layer_progress, 0,
         PixelBox{screen.x, screen.y, screen.width, std::max(2, screen.height / 180)}});
  }
  return regions;
}

std::vector<uint8_t> layer_mask(const std::vector<LayerRegion>& regions, int32_t width,
                                int32_t height, int32_t margin) {
  std::vector<uint8_t> mask(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  for (const LayerRegion& r : regions) {
    const int32_t left = std::max(0, r.box.x - margin);
    const int32_t right = std::min(width, r.box.x + r.box.width + margin);
    // Rows from the top.
    const int32_t top = std::max(0, height - (r.box.y + r.box.height) - margin);
    const int32_t bottom = std::min(height, height - r.box.y + margin);
    for (int32_t y = top; y < bottom; ++y) {
      std::fill(mask.begin() + static_cast<long>(y) * width + left,
                mask.begin() + static_cast<long>(y) * width + std::max(left, right), uint8_t{1});
    }
  }
  return mask;
}
