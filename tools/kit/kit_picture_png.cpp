// PNG through libpng: the simplified API reads, the full one writes into memory.
#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/kit/kit_picture_codecs.h"

namespace {

struct PngOutput {
  std::vector<uint8_t>* bytes;
  size_t max_bytes;
  bool too_large;
  char message[200];
};

void write_bytes(png_structp png, png_bytep data, size_t count) {
  auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
  if (out->bytes->size() + count > out->max_bytes) {
    out->too_large = true;
    png_error(png, "too large");
  }
  out->bytes->insert(out->bytes->end(), data, data + count);
}

void flush_bytes(png_structp) {}

void write_failed(png_structp png, png_const_charp message) {
  auto* out = static_cast<PngOutput*>(png_get_error_ptr(png));
  snprintf(out->message, sizeof out->message, "%s", message);
  png_longjmp(png, 1);
}

void write_warning(png_structp, png_const_charp) {}

// The work after the jump point is set, so that nothing of the caller's frame changes past it.
void write_rows(png_structp png, png_infop info, const KitPixels& pixels) {
  static const int color_types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                    PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
  png_set_IHDR(png, info, static_cast<png_uint_32>(pixels.width),
               static_cast<png_uint_32>(pixels.height), 8, color_types[pixels.channels - 1],
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t stride = static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.channels);
  for (int32_t y = 0; y < pixels.height; ++y) {
    png_write_row(png, pixels.bytes.data() + static_cast<size_t>(y) * stride);
  }
  png_write_end(png, info);
}

}  // namespace

bool kit_png_decode(const std::vector<uint8_t>& file, const KitPictureSizeCheck& check,
                    KitPixels& pixels, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
    error = std::string("does not decode: ") + image.message;
    return false;
  }
  // Its own layout at 8 bits a channel.
  image.format &= PNG_FORMAT_FLAG_COLOR | PNG_FORMAT_FLAG_ALPHA;
  pixels.width = static_cast<int32_t>(image.width);
  pixels.height = static_cast<int32_t>(image.height);
  pixels.channels = static_cast<int32_t>(PNG_IMAGE_PIXEL_CHANNELS(image.format));
  if (image.width > INT32_MAX || image.height > INT32_MAX ||
      !check(pixels.width, pixels.height, pixels.channels, error)) {
    png_image_free(&image);
    return false;
  }
  pixels.bytes.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.bytes.data(), 0, nullptr) == 0) {
    error = std::string("does not decode: ") + image.message;
    return false;
  }
  return true;
}

bool kit_png_encode(const KitPixels& pixels, size_t max_bytes, std::vector<uint8_t>& png,
                    std::string& error) {
  png.clear();
  PngOutput out{&png, max_bytes, false, ""};
  png_structp writer =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, write_failed, write_warning);
  png_infop info = writer != nullptr ? png_create_info_struct(writer) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&writer, nullptr);
    error = "cannot be turned into PNG: out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(writer)) != 0) {
    png_destroy_write_struct(&writer, &info);
    error = out.too_large ? "" : std::string("cannot be turned into PNG: ") + out.message;
    return false;
  }
  png_set_write_fn(writer, &out, write_bytes, flush_bytes);
  write_rows(writer, info, pixels);
  png_destroy_write_struct(&writer, &info);
  return true;
}
