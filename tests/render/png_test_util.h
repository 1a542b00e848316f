// PNG files made in the tests, so that no image is committed.
#pragma once

#include <cstdint>
#include <vector>

// width × height pixels of `components` bytes each, top row first.
std::vector<uint8_t> png_encode(int width, int height, int components,
                                const std::vector<uint8_t>& pixels);

// A pattern in which neighbouring pixels and components differ.
std::vector<uint8_t> test_pattern(int width, int height, int components);
