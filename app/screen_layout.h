// Where a picture goes on the drawable: the screen (a box of the show's aspect) and the
// picture's box in it, in whole pixels counted from the drawable's bottom-left corner as GL
// counts them. Pure arithmetic, shared by the scene and by the checks of what it drew.
#pragma once

#include <cstdint>

struct PixelBox {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// The largest box of aspect aspect_width : aspect_height in the drawable, centred (an odd
// pixel left over goes to the right and the top); the whole drawable for an aspect of 0 : 0.
PixelBox screen_box(int32_t drawable_width, int32_t drawable_height, int32_t aspect_width,
                    int32_t aspect_height);

// The picture's box for a PictureFit (app/show.h): inside the screen for picture_fit,
// around it (beyond its edges, to be cut there) for picture_fill, the screen itself for
// picture_stretch and for a picture of no size (one that did not decode).
PixelBox picture_box(const PixelBox& screen, int32_t picture_width, int32_t picture_height,
                     int32_t fit);

// The box shrunk about its centre to at most max_width × max_height, the largest viewport GL
// takes: a filling picture many times longer than the screen is squeezed along its length
// rather than cut from one end. A maximum of 0 (a context that did not say) limits nothing.
PixelBox box_within(const PixelBox& box, int32_t max_width, int32_t max_height);
