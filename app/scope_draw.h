// The scopes' and the progress line's drawing: the channels' values of a frame as a texture,
// the scope program, each shown channel's line in its box with its label (the channel's
// number and the instrument it plays, through the text renderer), and the progress line.
#pragma once

#include <cstdint>

#include "app/layers.h"
#include "app/screen_layout.h"
#include "app/text_draw.h"

struct QuadMesh;
struct ShaderProgram;

inline constexpr int32_t scope_max_channels = 32;

struct ScopeRenderer {
  const ShowLayers* layers;  // null, or layers without scopes: draws no scope
  uint32_t wave;             // the GL texture of the values; 0 when none
  uint8_t* upload;           // scope_points x scope_max_channels x 2 bytes, made once
  ShaderProgram* program;
};

// With the GL context current and renderer_init done: makes the values' texture, its upload
// buffer and the scope program when the layers have scopes. Ends the process with code 1
// when there is no memory for them.
ScopeRenderer scope_renderer_create(const ShowLayers* layers);

// The scopes of the shown channels the frame has (none without a frame: a host that gives
// no sound draws no scope), their lines at fade_level, their labels, and the progress line
// at progress (0..1) when the layers have one. Allocates nothing.
void scope_draw(const ScopeRenderer& scopes, const TextRenderer& text, const QuadMesh* quad,
                const PixelBox& screen, const ScopeFrame* frame, float progress, float fade_level);

void scope_renderer_release(ScopeRenderer& scopes);
