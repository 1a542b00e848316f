// The text layers' drawing: the font atlas as a texture, the glyph program, and the glyphs of
// the texts showing at a song time blended over the frame.
#pragma once

#include <cstdint>

#include "app/layers.h"
#include "app/screen_layout.h"

struct QuadMesh;
struct ShaderProgram;
struct Texture;

struct TextRenderer {
  const ShowLayers* layers;  // null, or layers without texts: draws nothing
  Texture* atlas;
  ShaderProgram* program;          // the glyphs
  ShaderProgram* outline_program;  // their dark outlines
};

// With the GL context current and renderer_init done: uploads the layers' font atlas and
// builds the glyph and outline programs (their logs on the console), when they have a font (texts,
// or the scopes' labels); otherwise makes nothing. Ends the process with code 1 when there is no
// memory for a record.
TextRenderer text_renderer_create(const ShowLayers* layers);

// Blends the glyphs of every text showing at the song time over the frame in white, each
// text at its level times fade_level (the end's fade), over a black outline of its glyphs
// (app/text_layout.h) that keeps it readable on light pictures and on the scopes' lines: the
// quad drawn once a glyph over the glyph's box grown by the outline, then once over its box;
// at most text_glyph_capacity glyphs a text. Leaves blending off, no
// program in use and the viewport on the last glyph. Allocates nothing.
inline constexpr int32_t text_glyph_capacity = 512;
void text_draw(const TextRenderer& text, const QuadMesh* quad, const PixelBox& screen,
               uint32_t song_time_ms, float fade_level);

// One text at a level (0 draws nothing), laid out on the screen given; the same state left
// as text_draw leaves.
void text_draw_layer(const TextRenderer& text, const QuadMesh* quad, const TextLayer& layer,
                     const PixelBox& screen, float level);

// Releases the atlas texture and the program records; the GL program goes with the context.
void text_renderer_release(TextRenderer& text);
