// The picture formats a kit reads, each through its library, behind one form: the header's
// size is shown to a check before any pixel is decoded, and the pixels come out 8 bits a
// channel, top row first. Errors are worded to follow the file's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct KitPixels {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
  std::vector<uint8_t> bytes;
};

// Sees the size (channels as they will come out) before the pixels are decoded; false with
// why in error stops the decoding.
using KitPictureSizeCheck =
    std::function<bool(int32_t width, int32_t height, int32_t channels, std::string& error)>;

bool kit_png_decode(const std::vector<uint8_t>& file, const KitPictureSizeCheck& check,
                    KitPixels& pixels, std::string& error);
// Baseline and progressive; grey stays grey, CMYK becomes RGB.
bool kit_jpeg_decode(const std::vector<uint8_t>& file, const KitPictureSizeCheck& check,
                     KitPixels& pixels, std::string& error);
// The first image, on the file's screen; RGBA where anything is transparent.
bool kit_gif_decode(const std::vector<uint8_t>& file, const KitPictureSizeCheck& check,
                    KitPixels& pixels, std::string& error);

// The pixels as a PNG. False when it fails, or with error empty when the PNG would grow past
// max_bytes.
bool kit_png_encode(const KitPixels& pixels, size_t max_bytes, std::vector<uint8_t>& png,
                    std::string& error);
