// A kit's picture file made ready to link in: checked against the limits, decoded in full,
// and turned into PNG when it is a JPEG or a GIF (the demo itself decodes PNG only). PNG
// files are kept byte for byte. The decoders are libpng, libjpeg-turbo and giflib, which are
// maintained and fuzzed for files from anywhere; the PNGs are written with libpng.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t kit_picture_max_bytes = size_t{16} << 20;
inline constexpr int32_t kit_picture_max_side = 4096;

// What all of a kit's pictures may take together: each its decoded pixels (width x height x
// channels, 8 bits each) and the PNG bytes kept for it. The tools hold every picture's PNG
// and one picture's pixels at a time, and the programs link the PNGs in: a 1920 x 1080 photo
// takes about 10 MiB, a 4096 x 4096 one about 100 MiB. A picture is checked against what is
// left before its pixels are decoded, and its PNG before it grows past it.
inline constexpr size_t kit_pictures_budget_bytes = size_t{256} << 20;

// Replaces bytes, the file's content, with the PNG to link in. used: what the pictures before
// this one took of the budget; this one's share is added. False with why in error (worded to
// follow the file's name, which it does not give).
bool kit_picture_prepare(std::vector<uint8_t>& bytes, size_t& used, std::string& error);
