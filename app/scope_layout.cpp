#include "app/scope_layout.h"

#include "app/layers.h"

PixelBox scope_box(const PixelBox& screen, int32_t arrangement, int32_t count, int32_t index) {
  int32_t columns = count;
  int32_t rows = 1;
  int32_t top = screen.y + screen.height;
  int32_t height = screen.height;
  if (arrangement == scopes_row) {
    height = screen.height / 3;
    top = screen.y + (screen.height + height) / 2;  // the middle third
  } else {
    columns = count <= 3 ? 1 : count <= 8 ? 2 : count <= 18 ? 3 : 4;
    rows = (count + columns - 1) / columns;
  }
  const int32_t cell_width = screen.width / columns;
  const int32_t cell_height = height / rows;
  const int32_t column = index % columns;
  const int32_t row = index / columns;
  const int32_t inset_x = cell_width / 20;
  const int32_t inset_y = cell_height / 20;
  return PixelBox{screen.x + column * cell_width + inset_x, top - (row + 1) * cell_height + inset_y,
                  cell_width - 2 * inset_x, cell_height - 2 * inset_y};
}
