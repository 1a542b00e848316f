// What the frame tests share: a frame of the demo compared, pixel by pixel, with the image
// and flash level the time line names, the image decoded and resampled as the start-up does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/screen_layout.h"

// The song time at the end of each of the embedded module's first `count` chunks, from the
// offline render through the audio stream: what the frame loop reads while each chunk plays.
// Empty when the module does not play.
std::vector<uint32_t> chunk_end_times(int64_t count);

// image_table[index] decoded and resampled to 512 x 512 RGB; empty when that fails.
std::vector<uint8_t> resampled_image(int index);
// The same for any PNG file.
std::vector<uint8_t> resampled_png(const uint8_t* bytes, int32_t length);

struct FrameComparison {
  int64_t checked;          // pixels compared; those whose centre lies on a texel edge are not
  int64_t black;            // of them, pixels outside the picture, which must be black
  int64_t wrong;            // components further from the blend than the tolerance
  double fitted_level;      // the flash level a least-squares fit finds in the frame
  std::string first_wrong;  // the first few wrong components, one a line
};

// Compares a frame (width x height, top row first, `channels` bytes a pixel, RGB first) with
// the image's blend at the shown level (0 inverse, 1 plain), each component within
// `tolerance` of 255 x ((1 - s)(1 - shown) + s shown) for the texel s the pixel's centre
// samples.
FrameComparison frame_compare(const uint8_t* frame, int width, int height, int channels,
                              const std::vector<uint8_t>& image, double shown, double tolerance);

// The same for a picture drawn over box and cut at screen's edges (both in GL's pixels, from
// the bottom-left, as app/screen_layout.h gives them): inside both the pixels sample the
// image over the box, the blend scaled by lit (what the end's fade leaves, 1 before it);
// every other pixel must be black, exactly. A fitted level of -1 where lit is 0. Pixels whose
// byte in skip (width x height, top row first) is set, where layers may cover the picture
// (tests/layer_regions.h), are neither compared nor counted.
FrameComparison frame_compare_in_box(const uint8_t* frame, int width, int height, int channels,
                                     const std::vector<uint8_t>& image, double shown,
                                     double tolerance, const PixelBox& box, const PixelBox& screen,
                                     double lit = 1.0, const uint8_t* skip = nullptr);
