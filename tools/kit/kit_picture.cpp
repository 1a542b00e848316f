#include "tools/kit/kit_picture.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/kit/kit_picture_codecs.h"

namespace {

enum class Format { png, jpeg, gif, other };

Format format_of(const std::vector<uint8_t>& bytes) {
  static const uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  static const uint8_t jpeg[] = {0xff, 0xd8, 0xff};
  const auto starts = [&](const void* signature, size_t size) {
    return bytes.size() >= size && memcmp(bytes.data(), signature, size) == 0;
  };
  if (starts(png, sizeof png)) return Format::png;
  if (starts(jpeg, sizeof jpeg)) return Format::jpeg;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return Format::gif;
  return Format::other;
}

std::string mib(size_t bytes) {
  if (bytes < (size_t{1} << 20)) return std::to_string(bytes) + " bytes";
  char text[32];
  snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

std::string over_budget(const std::string& what, size_t used) {
  return "goes over the " + mib(kit_pictures_budget_bytes) +
         " that the kit's pictures may take together, decoded and as PNG: " + what + ", after " +
         mib(used) + " for the pictures before it";
}

// The sides, and then (channels above 0) the decoded pixels and what is kept beside them
// against what is left of the budget.
bool size_fits(int32_t width, int32_t height, int32_t channels, size_t used, size_t kept,
               std::string& error) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  if (width <= 0 || height <= 0) {
    error = "is " + size + "; a picture has at least 1 pixel a side";
    return false;
  }
  if (width > kit_picture_max_side || height > kit_picture_max_side) {
    error = "is " + size + "; a picture has at most " + std::to_string(kit_picture_max_side) +
            " a side";
    return false;
  }
  const size_t decoded =
      static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels);
  if (used + decoded + kept > kit_pictures_budget_bytes) {
    error = over_budget("its " + size + " decode to " + mib(decoded) +
                            (kept > 0 ? " beside the file's " + mib(kept) : ""),
                        used);
    return false;
  }
  return true;
}

}  // namespace

bool kit_picture_prepare(std::vector<uint8_t>& bytes, size_t& used, std::string& error) {
  if (bytes.size() > kit_picture_max_bytes) {
    error = "is larger than " + mib(kit_picture_max_bytes);
    return false;
  }
  const Format format = format_of(bytes);
  // A PNG is kept as it is, beside its pixels.
  const size_t kept = format == Format::png ? bytes.size() : 0;
  const KitPictureSizeCheck check = [&](int32_t width, int32_t height, int32_t channels,
                                        std::string& why) {
    return size_fits(width, height, channels, used, kept, why);
  };
  KitPixels pixels;
  bool decoded = false;
  switch (format) {
    case Format::png: decoded = kit_png_decode(bytes, check, pixels, error); break;
    case Format::jpeg: decoded = kit_jpeg_decode(bytes, check, pixels, error); break;
    case Format::gif: decoded = kit_gif_decode(bytes, check, pixels, error); break;
    case Format::other:
      error = "is not a PNG, JPEG or GIF file, the formats a kit's pictures are read in";
      break;
  }
  if (!decoded) return false;
  const size_t decoded_bytes = pixels.bytes.size();
  if (format == Format::png) {
    used += decoded_bytes + kept;
    return true;
  }
  std::vector<uint8_t> png;
  if (!kit_png_encode(pixels, kit_pictures_budget_bytes - used - decoded_bytes, png, error)) {
    if (error.empty()) {
      error = over_budget("its pixels decode to " + mib(decoded_bytes) +
                              ", and as PNG take more than the " +
                              mib(kit_pictures_budget_bytes - used - decoded_bytes) + " left",
                          used);
    }
    return false;
  }
  used += decoded_bytes + png.size();
  bytes.swap(png);
  return true;
}
