#include "tools/kit/kit_picture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Private copies of the decoder with every format, and of the PNG writer: the demo's own
// decoder (render/) reads PNG only.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include "stb_image.h"
#include "stb_image_write.h"
#pragma GCC diagnostic pop

namespace {

constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

void append(void* context, void* data, int size) {
  auto& out = *static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

}  // namespace

bool kit_picture_prepare(std::vector<uint8_t>& bytes, std::string& error) {
  if (bytes.size() > kit_picture_max_bytes) {
    error = "is larger than 16 MiB";
    return false;
  }
  const int length = static_cast<int>(bytes.size());
  int width = 0;
  int height = 0;
  int components = 0;
  if (stbi_info_from_memory(bytes.data(), length, &width, &height, &components) == 0) {
    error = std::string("does not decode: ") + stbi_failure_reason();
    return false;
  }
  if (width > kit_picture_max_side || height > kit_picture_max_side) {
    error = "is " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels; a picture has at most 4096 a side";
    return false;
  }
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), length, &width, &height, &components, 0);
  if (pixels == nullptr) {
    error = std::string("does not decode: ") + stbi_failure_reason();
    return false;
  }
  const bool png = bytes.size() >= 8 && memcmp(bytes.data(), png_signature, 8) == 0;
  bool ok = true;
  if (!png) {
    std::vector<uint8_t> encoded;
    ok = stbi_write_png_to_func(append, &encoded, width, height, components, pixels,
                                width * components) != 0;
    if (ok) bytes.swap(encoded);
    if (!ok) error = "cannot be turned into PNG";
  }
  stbi_image_free(pixels);
  return ok;
}
