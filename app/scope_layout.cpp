/*
 * Divides the screen into one box per scope and chooses the text that fits in each box. The caller
 * takes the area from the screen once, then asks for each box by its index among the shown scopes,
 * always with the same count, and passes the box on for its label. A label is tried by laying it
 * out with the same text layout that draws it, so the fit decided here holds on the screen.
 */
#include "app/scope_layout.h"

#include <cstdio>

#include "app/text_layout.h"

// On a 720 high screen with 10 percent clear above and 20 below, 72 and 144 pixels go and the area
// is 504 high, starting 144 above the screen's bottom.
PixelBox scope_area(const PixelBox& screen, const ShowLayers& layers) {
  const int32_t top = screen.height * layers.scope_top_clear / 100;
  const int32_t bottom = screen.height * layers.scope_bottom_clear / 100;
  return PixelBox{screen.x, screen.y + bottom, screen.width, screen.height - top - bottom};
}

// count must be at least 1, since it ends up as a divisor. Pixels left over by the whole-number
// divisions stay free at the right and the bottom.
PixelBox scope_box(const PixelBox& area, int32_t arrangement, int32_t count, int32_t index) {
  int32_t columns = count;
  int32_t rows = 1;
  int32_t top = area.y + area.height;
  int32_t height = area.height;
  if (arrangement == scopes_row) {
    height = area.height / 3;
    // In an area 300 high from y 0, the row is 100 high and its top is at (300 + 100) / 2 = 200.
    top = area.y + (area.height + height) / 2;  // the middle third
  } else {
    columns = count <= 3 ? 1 : count <= 8 ? 2 : count <= 18 ? 3 : 4;
    // Rounds up, so a part-filled last row counts: 10 scopes in 3 columns take 4 rows.
    rows = (count + columns - 1) / columns;
  }
  const int32_t cell_width = area.width / columns;
  const int32_t cell_height = height / rows;
  const int32_t column = index % columns;
  const int32_t row = index / columns;
  const int32_t inset_x = cell_width / 20;
  const int32_t inset_y = cell_height / 20;
  // y grows upwards while rows count downwards, so the box's bottom edge is row + 1 cells below
  // the top.
  return PixelBox{area.x + column * cell_width + inset_x, top - (row + 1) * cell_height + inset_y,
                  cell_width - 2 * inset_x, cell_height - 2 * inset_y};
}

namespace {

bool block_within(const FontAtlas& font, const TextLayer& label, const PixelBox& box) {
  PlacedGlyph glyphs[scope_label_capacity];
  PixelBox block{};
  text_layout(font, label, box, glyphs, static_cast<int32_t>(scope_label_capacity), block);
  return block.x >= box.x && block.y >= box.y && block.x + block.width <= box.x + box.width &&
         block.y + block.height <= box.y + box.height;
}

}  // namespace

bool scope_label(const FontAtlas& font, const PixelBox& box, int32_t channel, const char* name,
                 char* text, TextLayer& label) {
  if (box.width <= 0 || box.height < 4 * scope_label_least_pixels) return false;
  // Sizes count on a screen 720 high, here the box: 90 is an eighth of it.
  const float size =
      box.height >= 8 * scope_label_least_pixels
          ? 720.0f / 8.0f
          : 720.0f * static_cast<float>(scope_label_least_pixels) / static_cast<float>(box.height);
  label = TextLayer{text, 0.0, 0.0, 0.0, text_top_left, size};
  snprintf(text, scope_label_capacity, "%d %s", channel + 1, name);
  if (block_within(font, label, box)) return true;
  // Overwrites the buffer label already points at, so label needs no change.
  snprintf(text, scope_label_capacity, "%d", channel + 1);
  return block_within(font, label, box);
}
