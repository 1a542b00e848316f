// A kit's picture file made ready to link in: checked against the limits and decoded in
// full, and turned into PNG when it is in another format the image decoder reads (the demo
// itself decodes PNG only). PNG files are kept byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t kit_picture_max_bytes = size_t{16} << 20;
inline constexpr int32_t kit_picture_max_side = 4096;

// False with why in error (without the file's name).
bool kit_picture_prepare(std::vector<uint8_t>& bytes, std::string& error);
