// JPEG and GIF files made in the tests and the fuzz seeds, so that no picture is committed
// (PNGs: tests/render/png_test_util.h).
#pragma once

#include <cstdint>
#include <vector>

// width x height pixels of `components` bytes (1 grey, 3 RGB, 4 CMYK as Adobe stores it,
// inverted), top row first; baseline, or progressive.
std::vector<uint8_t> jpeg_encode(int width, int height, int components,
                                 const std::vector<uint8_t>& pixels, int quality, bool progressive);

struct GifPicture {
  int width;  // the screen
  int height;
  std::vector<uint8_t> palette;  // RGB triples; 2, 4, ... or 256 of them
  int transparent = -1;          // a palette index, or -1
  // The one image, at left, top on the screen, of its own size: indices, top row first.
  int left = 0;
  int top = 0;
  int image_width;
  int image_height;
  std::vector<uint8_t> indices;
  bool interlaced = false;
};

std::vector<uint8_t> gif_encode(const GifPicture& picture);
