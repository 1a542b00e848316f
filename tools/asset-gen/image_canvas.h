// Drawing the demo's pictures: an RGB canvas of image_width × image_height, coverage masks
// that hold anti-aliased shapes and text, and the PNG encoding. Everything here is
// integer arithmetic or doubles turned into integers, so the bytes never depend on the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The size of every picture, and so of the canvas.
inline constexpr int image_width = 320;
inline constexpr int image_height = 240;

struct Rgb {
  uint8_t r, g, b;
};

// Rows top down, three bytes a pixel.
struct Canvas {
  std::vector<uint8_t> rgb;
};

// One coverage value a pixel, 0 (outside) to 255 (inside).
struct Mask {
  std::vector<uint8_t> cover;
};

struct Point {
  double x, y;
};

// A TrueType file read whole; the glyphs are rasterised from it on demand.
struct Font {
  std::vector<unsigned char> file;
};

enum class Align { left, centre, right };

// em: the height of the em square in pixels (letters are narrowed by display_squeeze);
// tracking: extra pixels between letters.
struct TextStyle {
  const Font* font;
  double em;
  double tracking;
};

// The demo stretches each picture over a 16:9 screen, so a pixel shows 4/3 as wide as it is
// tall. Round things and letters are drawn narrower by this factor to look right there.
inline constexpr double display_squeeze = 0.75;

Canvas canvas_make(Rgb colour);
void canvas_put(Canvas& canvas, int x, int y, Rgb colour);
// alpha 0..255; coordinates outside the canvas are ignored.
void canvas_blend(Canvas& canvas, int x, int y, Rgb colour, int alpha);
void canvas_fill(Canvas& canvas, const Mask& mask, Rgb colour);

// a at t = 0, b at t = range.
Rgb rgb_mix(Rgb a, Rgb b, int t, int range);
// Colour along stops spread evenly over 0..range.
Rgb rgb_ramp(const std::vector<Rgb>& stops, int t, int range);

// paint(x, y) gives the colour laid through the mask at that pixel.
template <class Paint>
void canvas_paint(Canvas& canvas, const Mask& mask, Paint paint) {
  for (int y = 0; y < image_height; ++y) {
    for (int x = 0; x < image_width; ++x) {
      const int alpha = mask.cover[static_cast<size_t>(y * image_width + x)];
      if (alpha != 0) canvas_blend(canvas, x, y, paint(x, y), alpha);
    }
  }
}

// Every pixel set to paint(x, y).
template <class Paint>
void canvas_shade(Canvas& canvas, Paint paint) {
  for (int y = 0; y < image_height; ++y) {
    for (int x = 0; x < image_width; ++x) canvas_put(canvas, x, y, paint(x, y));
  }
}

Mask mask_make();

// 4 × 4 samples a pixel: enough for smooth edges at the size the demo shows them.
inline constexpr int mask_subsamples = 4;

// Adds the region where inside(x, y) holds, within the pixel box [x0, x1) × [y0, y1);
// coverage combines with what the mask holds by taking the larger value.
template <class Inside>
void mask_add(Mask& mask, int x0, int y0, int x1, int y1, Inside inside) {
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > image_width) x1 = image_width;
  if (y1 > image_height) y1 = image_height;
  constexpr int samples = mask_subsamples * mask_subsamples;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      int hits = 0;
      for (int j = 0; j < mask_subsamples; ++j) {
        const double sy = y + (2 * j + 1) / (2.0 * mask_subsamples);
        for (int i = 0; i < mask_subsamples; ++i) {
          const double sx = x + (2 * i + 1) / (2.0 * mask_subsamples);
          if (inside(sx, sy)) ++hits;
        }
      }
      uint8_t& cover = mask.cover[static_cast<size_t>(y * image_width + x)];
      const int value = (hits * 255 + samples / 2) / samples;
      if (value > cover) cover = static_cast<uint8_t>(value);
    }
  }
}

// The whole canvas as the box.
template <class Inside>
void mask_add(Mask& mask, Inside inside) {
  mask_add(mask, 0, 0, image_width, image_height, inside);
}

// Every pixel set to the average of paint(x, y) over the pixel's sample points, for colour
// fields with hard edges (bands, rays).
template <class Paint>
void canvas_shade_smooth(Canvas& canvas, Paint paint) {
  constexpr int samples = mask_subsamples * mask_subsamples;
  for (int y = 0; y < image_height; ++y) {
    for (int x = 0; x < image_width; ++x) {
      int r = 0, g = 0, b = 0;
      for (int j = 0; j < mask_subsamples; ++j) {
        const double sy = y + (2 * j + 1) / (2.0 * mask_subsamples);
        for (int i = 0; i < mask_subsamples; ++i) {
          const Rgb c = paint(x + (2 * i + 1) / (2.0 * mask_subsamples), sy);
          r += c.r;
          g += c.g;
          b += c.b;
        }
      }
      canvas_put(canvas, x, y,
                 {static_cast<uint8_t>((r + samples / 2) / samples),
                  static_cast<uint8_t>((g + samples / 2) / samples),
                  static_cast<uint8_t>((b + samples / 2) / samples)});
    }
  }
}

// Discs and rings are round on the screen: radius counts vertical pixels.
void mask_add_rect(Mask& mask, double x0, double y0, double x1, double y1);
void mask_add_disc(Mask& mask, double cx, double cy, double radius);
void mask_add_ring(Mask& mask, double cx, double cy, double inner, double outer);
// Even-odd filling of a closed outline.
void mask_add_polygon(Mask& mask, const std::vector<Point>& outline);
// A straight stroke of the given width with square ends.
void mask_add_line(Mask& mask, Point a, Point b, double width);

// dst = dst × (1 − src); dst = dst × src.
void mask_subtract(Mask& dst, const Mask& src);
void mask_intersect(Mask& dst, const Mask& src);
// Grown by radius pixels (the largest coverage within that round neighbourhood).
Mask mask_dilated(const Mask& src, int radius);

// Reads the whole file; false when it cannot be read or is no TrueType font.
bool font_load(Font& font, const char* path);
// The advance of the text, from the first letter's origin to the last letter's end.
double text_width(const TextStyle& style, const char* utf8);
// Adds the text with its baseline at y; x is its left end, centre or right end.
void mask_add_text(Mask& mask, const TextStyle& style, double x, double baseline, Align align,
                   const char* utf8);

// The canvas as a PNG file: 8-bit RGB, not interlaced.
std::vector<uint8_t> canvas_encode_png(const Canvas& canvas);
