// Where each scope of a show goes on the screen: pure arithmetic, shared by the drawing and
// by the checks of what it drew. Boxes as app/screen_layout.h counts them.
#pragma once

#include <cstdint>

#include "app/screen_layout.h"

// The box of scope index of count (0 the first) for a ScopeArrangement (app/layers.h): a grid
// of 1 to 4 columns (1 up to 3 scopes, 2 up to 8, 3 up to 18, then 4) and as many rows as
// they need over the whole screen, filled row by row from the top left; or one row across
// the screen's middle third. Each box keeps a twentieth of its cell free on every side.
PixelBox scope_box(const PixelBox& screen, int32_t arrangement, int32_t count, int32_t index);
