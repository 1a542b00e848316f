// Where a show's layers can draw on a drawable of a given size: each shown scope's box (its
// line and its label), each text's block of glyphs and the progress line, as app/scope_layout.h
// and app/text_layout.h place them. The checks of a frame's pictures leave these out; the
// layers' check compares what is inside them.
#pragma once

#include <cstdint>
#include <vector>

#include "app/screen_layout.h"
#include "app/show.h"

enum LayerKind : int32_t {
  layer_scope = 0,
  layer_text = 1,
  layer_progress = 2,
};

struct LayerRegion {
  int32_t kind;   // a LayerKind
  int32_t index;  // a scope's channel (0 the first), a text's index into the layers' texts
  PixelBox box;   // in GL's pixels, from the drawable's bottom-left corner
};

// Every region of the show's layers, scopes first (in channel order), then the texts, then the
// progress line; none for a show without layers.
std::vector<LayerRegion> layer_regions(const Show& show, int32_t width, int32_t height);

// How far past a layer's box its drawing may reach: a glyph's filtered edge.
inline constexpr int32_t layer_edge_margin = 2;

// One byte a pixel, top row first: 1 within margin pixels of any region, 0 elsewhere.
std::vector<uint8_t> layer_mask(const std::vector<LayerRegion>& regions, int32_t width,
                                int32_t height, int32_t margin);
