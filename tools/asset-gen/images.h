// The demo's own pictures: 23 images drawn here, in code, for their places in the time line.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr int image_count = 23;

// The PNG files, in the image table's order; the same bytes on every run and machine.
std::vector<std::vector<uint8_t>> draw_images();
