#include "tests/render/png_test_util.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include "stb_image_write.h"

static void append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

std::vector<uint8_t> png_encode(int width, int height, int components,
                                const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> png;
  stbi_write_png_to_func(append, &png, width, height, components, pixels.data(),
                         width * components);
  return png;
}

std::vector<uint8_t> test_pattern(int width, int height, int components) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * components);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int k = 0; k < components; ++k) {
        pixels[(static_cast<size_t>(y) * width + x) * components + k] =
            static_cast<uint8_t>(x * 5 + y * 3 * (k + 1) + k * 70 + ((x ^ y) & 7));
      }
    }
  }
  return pixels;
}
