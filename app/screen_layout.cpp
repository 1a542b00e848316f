#include "app/screen_layout.h"

#include <cstdint>

#include "app/show.h"

namespace {

// n × a / b to the nearest whole number, halves up; every factor is positive.
int32_t scaled(int64_t n, int64_t a, int64_t b) {
  return static_cast<int32_t>((2 * n * a + b) / (2 * b));
}

// Half of n, rounded down also below zero, so that a box larger than its room is centred
// the same way as one smaller.
int32_t half_down(int32_t n) { return n >= 0 ? n / 2 : -((1 - n) / 2); }

// The box of aspect a : b centred in room: inside it (outside false) or around it.
PixelBox aspect_box(const PixelBox& room, int64_t a, int64_t b, bool outside) {
  // Whether the room is wider than the aspect.
  const bool wider = int64_t{room.width} * b > int64_t{room.height} * a;
  PixelBox box = room;
  if (wider != outside) {
    box.width = scaled(room.height, a, b);
  } else {
    box.height = scaled(room.width, b, a);
  }
  box.x = room.x + half_down(room.width - box.width);
  box.y = room.y + half_down(room.height - box.height);
  return box;
}

}  // namespace

PixelBox screen_box(int32_t drawable_width, int32_t drawable_height, int32_t aspect_width,
                    int32_t aspect_height) {
  const PixelBox drawable{0, 0, drawable_width, drawable_height};
  if (aspect_width <= 0 || aspect_height <= 0 || drawable_width <= 0 || drawable_height <= 0) {
    return drawable;
  }
  return aspect_box(drawable, aspect_width, aspect_height, false);
}

PixelBox box_within(const PixelBox& box, int32_t max_width, int32_t max_height) {
  PixelBox within = box;
  if (max_width > 0 && box.width > max_width) {
    within.width = max_width;
    within.x = box.x + half_down(box.width - max_width);
  }
  if (max_height > 0 && box.height > max_height) {
    within.height = max_height;
    within.y = box.y + half_down(box.height - max_height);
  }
  return within;
}

PixelBox picture_box(const PixelBox& screen, int32_t picture_width, int32_t picture_height,
                     int32_t fit) {
  if (fit == picture_stretch || picture_width <= 0 || picture_height <= 0 || screen.width <= 0 ||
      screen.height <= 0) {
    return screen;
  }
  return aspect_box(screen, picture_width, picture_height, fit == picture_fill);
}
