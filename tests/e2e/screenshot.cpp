/*
 * Turns a screenshot file into rows of 8-bit RGB, and a run's text list into records.
 * screenshot_read loads the whole file through read_file, then looks at the first eight bytes: a
 * PNG signature sends it to stb_image, anything else goes to read_xwd. Both paths fill the same
 * Screenshot, so callers need not know which format they had. read_shot_list stands apart and
 * parses its file line by line.
 */
#include "tests/e2e/screenshot.h"

// The checkers decode with their own copy of the decoder, not the demo's.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

uint32_t big_endian_32(const uint8_t* at) {
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}

// Counts the zero bits below the mask's lowest set bit: 0x00ff0000 gives 16. A zero mask gives 0,
// as the loop would otherwise never end.
int mask_shift(uint32_t mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1u) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// A big-endian header of 25 32-bit fields, the window name, the colour map, then the pixels in
// the byte order the header gives.
bool read_xwd(const std::vector<uint8_t>& bytes, Screenshot& shot, std::string& error) {
  // The fields are read with no length check here: the caller must pass at least 100 bytes, 25
  // fields of 4.
  const uint8_t* h = bytes.data();
  auto field = [h](int index) { return big_endian_32(h + index * 4); };
  const uint32_t header_size = field(0);
  const uint32_t pixmap_format = field(2);
  const uint32_t width = field(4);
  const uint32_t height = field(5);
  const uint32_t byte_order = field(7);
  const uint32_t bits_per_pixel = field(11);
  const uint32_t bytes_per_line = field(12);
  const uint32_t red_mask = field(14);
  const uint32_t green_mask = field(15);
  const uint32_t blue_mask = field(16);
  const uint32_t colour_count = field(19);
  if (pixmap_format != 2 || bits_per_pixel != 32 || width == 0 || height == 0 || width > 16384 ||
      height > 16384) {
    error = "not a dump at 32 bits per pixel";
    return false;
  }
  // Each colour map entry takes 12 bytes, so a 104-byte header with 256 colours puts the pixels at
  // 3176. Widening to size_t first keeps the product from wrapping at 32 bits.
  const size_t pixels_at = size_t{header_size} + size_t{colour_count} * 12;
  if (bytes.size() < pixels_at + size_t{bytes_per_line} * height) {
    error = "the dump is cut short";
    return false;
  }
  shot.width = static_cast<int>(width);
  shot.height = static_cast<int>(height);
  shot.rgb.assign(size_t{width} * height * 3, 0);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Rows are bytes_per_line apart, not width * 4, since a row may end in padding.
      const uint8_t* p = bytes.data() + pixels_at + size_t{y} * bytes_per_line + size_t{x} * 4;
      const uint32_t value = byte_order == 0 ? (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) |
                                                   (uint32_t{p[1]} << 8) | p[0]
                                             : big_endian_32(p);
      uint8_t* out = &shot.rgb[(size_t{y} * width + x) * 3];
      // With red_mask 0x00ff0000, a value of 0x00336699 gives 0x33. The cast keeps the low 8 bits,
      // so this counts on masks 8 bits wide.
      out[0] = static_cast<uint8_t>((value & red_mask) >> mask_shift(red_mask));
      out[1] = static_cast<uint8_t>((value & green_mask) >> mask_shift(green_mask));
      out[2] = static_cast<uint8_t>((value & blue_mask) >> mask_shift(blue_mask));
    }
  }
  return true;
}

}  // namespace

bool read_file(const char* path, std::vector<uint8_t>& bytes) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return false;
  uint8_t block[65536];
  size_t got = 0;
  // Appends to bytes without clearing it first.
  while ((got = fread(block, 1, sizeof block, file)) > 0)
    bytes.insert(bytes.end(), block, block + got);
  fclose(file);
  return true;
}

bool screenshot_read(const char* path, Screenshot& shot, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes) || bytes.size() < 100) {
    error = "cannot read it";
    return false;
  }
  static const uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (memcmp(bytes.data(), png_signature, sizeof png_signature) != 0) {
    return read_xwd(bytes, shot, error);
  }
  int components = 0;
  // The last argument asks for 3 channels whatever the file holds, which the size of the copy
  // below relies on.
  uint8_t* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &shot.width,
                                          &shot.height, &components, 3);
  if (pixels == nullptr) {
    error = "the PNG does not decode";
    return false;
  }
  shot.rgb.assign(pixels, pixels + static_cast<size_t>(shot.width) * shot.height * 3);
  stbi_image_free(pixels);
  return true;
}

bool read_shot_list(const char* path, std::vector<ListedShot>& shots) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ListedShot shot{"", 0, 0, -1};
    if (!(fields >> shot.path >> shot.before >> shot.after)) return false;
    // A failed extraction can store 0 in more, so the -1 is put back.
    if (!(fields >> shot.more)) shot.more = -1;
    shots.push_back(shot);
  }
  return true;
}
