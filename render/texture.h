// Image textures: decoded from memory, resampled bilinearly on the processor, uploaded as
// 2D textures with clamped edges, bound on a texture unit.
#pragma once

#include <cstdint>

// Allocated zero-filled by its owner.
struct Texture {
  uint32_t gl_name;  // 0 until texture_upload succeeds
  int32_t width;     // of pixels, in pixels
  int32_t height;
  int32_t components;   // bytes per pixel: 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
  uint8_t* pixels;      // width × height × components, top row first; malloc'd, or null
  int32_t unit;         // the unit last bound on; 0 when not bound
  int32_t filter_mode;  // even: nearest-neighbour, odd: linear
  // The decoded image's own size, which the resampling and the upload keep: its aspect.
  int32_t image_width;
  int32_t image_height;
};

// By filter_mode parity: GL_NEAREST, GL_LINEAR.
extern const int32_t filter_table[2];

// Decodes an image file (PNG) into pixels, width and height (also into image_width and
// image_height) and components, keeping the image's own component count. On failure pixels
// is null and the sizes are untouched.
void texture_decode(Texture* texture, const uint8_t* bytes, int32_t length);

// Replaces pixels with a bilinear resample of new_width × new_height whose first and last
// columns and rows fall on the source's; 0 when done, 1 when refused (record unchanged):
// sizes below 2, no pixels, or no memory for the new buffer.
int32_t texture_resample(Texture* texture, uint32_t new_width, uint32_t new_height);

// Creates the GL texture from pixels (first scaled to 1024 × 1024 when larger than that
// either way) and frees pixels: 0 when done, 1 when GL gives no texture name.
int32_t texture_upload(Texture* texture);

// Binds the texture on unit (0..bound_texture_count - 1; others are ignored) and records
// it in renderer_state.bound_textures.
void texture_bind(Texture* texture, int32_t unit);
// Binds no texture on the texture's unit and clears that unit's record.
void texture_unbind(Texture* texture);

// Deletes the GL texture, frees pixels and the record itself; null is ignored.
void texture_release(Texture* texture);
