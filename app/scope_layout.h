// Where each scope of a show goes on the screen, and the label its box holds: pure
// arithmetic, shared by the drawing and by the checks of what it drew. Boxes as
// app/screen_layout.h counts them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/layers.h"
#include "app/screen_layout.h"

// The part of the screen the scopes are laid out in: the screen less the shares of its
// height the layers keep free above and below them (whole pixels, rounded down).
PixelBox scope_area(const PixelBox& screen, const ShowLayers& layers);

// The box of scope index of count (0 the first) for a ScopeArrangement (app/layers.h) in the
// scopes' area: a grid of 1 to 4 columns (1 up to 3 scopes, 2 up to 8, 3 up to 18, then 4)
// and as many rows as they need over the whole area, filled row by row from the top left; or
// one row across the area's middle third. Each box keeps a twentieth of its cell free on
// every side.
PixelBox scope_box(const PixelBox& area, int32_t arrangement, int32_t count, int32_t index);

// A label's line is an eighth of its box's height, and never less than this many pixels: a
// box less than four times as high shows no label.
inline constexpr int32_t scope_label_least_pixels = 12;
inline constexpr size_t scope_label_capacity = 160;

// The label of a scope's box, a text at its top left: "N name", the channel's number (from 1)
// and the instrument's name, or the number alone when the whole label's block (its outline
// too, app/text_layout.h) does not fit in the box. False, with no label, when the box is too
// low for one or the number's block does not fit either. text takes scope_label_capacity
// bytes; label points at it.
bool scope_label(const FontAtlas& font, const PixelBox& box, int32_t channel, const char* name,
                 char* text, TextLayer& label);
