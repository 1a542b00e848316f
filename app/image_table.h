// The demo's 23 images, linked into the program as data, and their textures.
#pragma once

#include <cstdint>

struct Texture;

struct ImageEntry {
  const uint8_t* png_bytes;  // a PNG file in the program's data
  int32_t png_length;
  Texture* image_texture;  // made at start-up, released at shutdown
};

inline constexpr int image_table_size = 23;

// Indexed by the time line's image numbers.
extern ImageEntry image_table[image_table_size];
