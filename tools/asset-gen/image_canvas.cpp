#include "tools/asset-gen/image_canvas.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// Both libraries stay private to this file; their own code is not held to our warnings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wcast-qual"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include "stb_truetype.h"
#pragma GCC diagnostic pop

namespace {

constexpr size_t pixel_count = static_cast<size_t>(image_width) * image_height;

size_t pixel_index(int x, int y) { return static_cast<size_t>(y) * image_width + x; }

bool on_canvas(int x, int y) { return x >= 0 && y >= 0 && x < image_width && y < image_height; }

uint8_t blend_channel(int dst, int src, int alpha) {
  return static_cast<uint8_t>((dst * (255 - alpha) + src * alpha + 127) / 255);
}

// Decodes UTF-8; the art uses a handful of punctuation marks beyond ASCII.
std::vector<int> decode_utf8(const char* text) {
  std::vector<int> codepoints;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (*s != 0) {
    int cp = *s;
    int extra = 0;
    if (cp >= 0xf0) {
      cp &= 0x07;
      extra = 3;
    } else if (cp >= 0xe0) {
      cp &= 0x0f;
      extra = 2;
    } else if (cp >= 0xc0) {
      cp &= 0x1f;
      extra = 1;
    }
    ++s;
    for (int i = 0; i < extra && (*s & 0xc0) == 0x80; ++i, ++s) cp = (cp << 6) | (*s & 0x3f);
    codepoints.push_back(cp);
  }
  return codepoints;
}

bool font_info(const Font& font, stbtt_fontinfo& info) {
  if (font.file.empty()) return false;
  const int offset = stbtt_GetFontOffsetForIndex(font.file.data(), 0);
  return offset >= 0 && stbtt_InitFont(&info, font.file.data(), offset) != 0;
}

// Pen offsets of each letter from the text's origin; the last entry is the text's width.
std::vector<double> pen_positions(const stbtt_fontinfo& info, float scale_x, double tracking,
                                  const std::vector<int>& codepoints) {
  std::vector<double> pens;
  double pen = 0.0;
  for (size_t i = 0; i < codepoints.size(); ++i) {
    pens.push_back(pen);
    int advance = 0;
    int bearing = 0;
    stbtt_GetCodepointHMetrics(&info, codepoints[i], &advance, &bearing);
    pen += advance * static_cast<double>(scale_x);
    if (i + 1 < codepoints.size()) {
      pen += tracking;
      pen += stbtt_GetCodepointKernAdvance(&info, codepoints[i], codepoints[i + 1]) *
             static_cast<double>(scale_x);
    }
  }
  pens.push_back(pen);
  return pens;
}

void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

uint32_t read_be32(const std::vector<uint8_t>& bytes, size_t at) {
  return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
         (uint32_t{bytes[at + 2]} << 8) | uint32_t{bytes[at + 3]};
}

// The PNG header must say what the demo's decoder is promised: the size, 8-bit RGB, no
// interlacing.
bool png_header_as_promised(const std::vector<uint8_t>& png) {
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < 33) return false;
  for (size_t i = 0; i < 8; ++i) {
    if (png[i] != signature[i]) return false;
  }
  return png[12] == 'I' && png[13] == 'H' && png[14] == 'D' && png[15] == 'R' &&
         read_be32(png, 16) == static_cast<uint32_t>(image_width) &&
         read_be32(png, 20) == static_cast<uint32_t>(image_height) && png[24] == 8 &&
         png[25] == 2 && png[28] == 0;
}

}  // namespace

Canvas canvas_make(Rgb colour) {
  Canvas canvas;
  canvas.rgb.resize(pixel_count * 3);
  for (size_t i = 0; i < pixel_count; ++i) {
    canvas.rgb[i * 3] = colour.r;
    canvas.rgb[i * 3 + 1] = colour.g;
    canvas.rgb[i * 3 + 2] = colour.b;
  }
  return canvas;
}

void canvas_put(Canvas& canvas, int x, int y, Rgb colour) {
  if (!on_canvas(x, y)) return;
  const size_t at = pixel_index(x, y) * 3;
  canvas.rgb[at] = colour.r;
  canvas.rgb[at + 1] = colour.g;
  canvas.rgb[at + 2] = colour.b;
}

void canvas_blend(Canvas& canvas, int x, int y, Rgb colour, int alpha) {
  if (!on_canvas(x, y) || alpha <= 0) return;
  if (alpha > 255) alpha = 255;
  const size_t at = pixel_index(x, y) * 3;
  canvas.rgb[at] = blend_channel(canvas.rgb[at], colour.r, alpha);
  canvas.rgb[at + 1] = blend_channel(canvas.rgb[at + 1], colour.g, alpha);
  canvas.rgb[at + 2] = blend_channel(canvas.rgb[at + 2], colour.b, alpha);
}

void canvas_fill(Canvas& canvas, const Mask& mask, Rgb colour) {
  canvas_paint(canvas, mask, [colour](int, int) { return colour; });
}

Rgb rgb_mix(Rgb a, Rgb b, int t, int range) {
  if (t <= 0) return a;
  if (t >= range) return b;
  const auto mix = [t, range](int from, int to) {
    return static_cast<uint8_t>((from * (range - t) + to * t + range / 2) / range);
  };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

Rgb rgb_ramp(const std::vector<Rgb>& stops, int t, int range) {
  if (stops.size() == 1 || t <= 0) return stops.front();
  if (t >= range) return stops.back();
  const int spans = static_cast<int>(stops.size()) - 1;
  const int scaled = t * spans;
  const int span = scaled / range;
  return rgb_mix(stops[static_cast<size_t>(span)], stops[static_cast<size_t>(span) + 1],
                 scaled - span * range, range);
}

Mask mask_make() {
  Mask mask;
  mask.cover.assign(pixel_count, 0);
  return mask;
}

void mask_add_rect(Mask& mask, double x0, double y0, double x1, double y1) {
  mask_add(mask, static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)),
           static_cast<int>(std::ceil(x1)), static_cast<int>(std::ceil(y1)),
           [=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; });
}

void mask_add_disc(Mask& mask, double cx, double cy, double radius) {
  mask_add_ring(mask, cx, cy, -1.0, radius);
}

void mask_add_ring(Mask& mask, double cx, double cy, double inner, double outer) {
  const double inner2 = inner < 0.0 ? -1.0 : inner * inner;
  const double outer2 = outer * outer;
  const double half_width = outer * display_squeeze;
  mask_add(mask, static_cast<int>(std::floor(cx - half_width)),
           static_cast<int>(std::floor(cy - outer)),
           static_cast<int>(std::ceil(cx + half_width)) + 1,
           static_cast<int>(std::ceil(cy + outer)) + 1, [=](double x, double y) {
             const double dx = (x - cx) / display_squeeze;
             const double d2 = dx * dx + (y - cy) * (y - cy);
             return d2 < outer2 && d2 >= inner2;
           });
}

void mask_add_polygon(Mask& mask, const std::vector<Point>& outline) {
  if (outline.size() < 3) return;
  double x0 = outline[0].x, x1 = outline[0].x, y0 = outline[0].y, y1 = outline[0].y;
  for (const Point& p : outline) {
    x0 = std::fmin(x0, p.x);
    x1 = std::fmax(x1, p.x);
    y0 = std::fmin(y0, p.y);
    y1 = std::fmax(y1, p.y);
  }
  mask_add(mask, static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)),
           static_cast<int>(std::ceil(x1)) + 1, static_cast<int>(std::ceil(y1)) + 1,
           [&outline](double x, double y) {
             bool inside = false;
             for (size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
               const Point& a = outline[i];
               const Point& b = outline[j];
               if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) {
                 inside = !inside;
               }
             }
             return inside;
           });
}

void mask_add_line(Mask& mask, Point a, Point b, double width) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  if (length <= 0.0) return;
  const double nx = -dy / length * width / 2.0;
  const double ny = dx / length * width / 2.0;
  const double ex = dx / length * width / 2.0;
  const double ey = dy / length * width / 2.0;
  mask_add_polygon(mask, {{a.x - ex + nx, a.y - ey + ny},
                          {b.x + ex + nx, b.y + ey + ny},
                          {b.x + ex - nx, b.y + ey - ny},
                          {a.x - ex - nx, a.y - ey - ny}});
}

void mask_subtract(Mask& dst, const Mask& src) {
  for (size_t i = 0; i < pixel_count; ++i) {
    dst.cover[i] = static_cast<uint8_t>((dst.cover[i] * (255 - src.cover[i]) + 127) / 255);
  }
}

void mask_intersect(Mask& dst, const Mask& src) {
  for (size_t i = 0; i < pixel_count; ++i) {
    dst.cover[i] = static_cast<uint8_t>((dst.cover[i] * src.cover[i] + 127) / 255);
  }
}

Mask mask_dilated(const Mask& src, int radius) {
  Mask out = mask_make();
  for (int y = 0; y < image_height; ++y) {
    for (int x = 0; x < image_width; ++x) {
      uint8_t best = 0;
      for (int j = -radius; j <= radius; ++j) {
        for (int i = -radius; i <= radius; ++i) {
          if (i * i + j * j > radius * radius || !on_canvas(x + i, y + j)) continue;
          const uint8_t value = src.cover[pixel_index(x + i, y + j)];
          if (value > best) best = value;
        }
      }
      out.cover[pixel_index(x, y)] = best;
    }
  }
  return out;
}

bool font_load(Font& font, const char* path) {
  font.file.clear();
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  unsigned char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    font.file.insert(font.file.end(), buffer, buffer + got);
  }
  const bool read_ok = std::ferror(file) == 0;
  std::fclose(file);
  stbtt_fontinfo info;
  if (!read_ok || !font_info(font, info)) {
    font.file.clear();
    return false;
  }
  return true;
}

double text_width(const TextStyle& style, const char* utf8) {
  stbtt_fontinfo info;
  if (!font_info(*style.font, info)) return 0.0;
  const float scale = stbtt_ScaleForMappingEmToPixels(&info, static_cast<float>(style.em));
  const float scale_x = scale * static_cast<float>(display_squeeze);
  return pen_positions(info, scale_x, style.tracking, decode_utf8(utf8)).back();
}

void mask_add_text(Mask& mask, const TextStyle& style, double x, double baseline, Align align,
                   const char* utf8) {
  stbtt_fontinfo info;
  if (!font_info(*style.font, info)) return;
  const float scale = stbtt_ScaleForMappingEmToPixels(&info, static_cast<float>(style.em));
  const float scale_x = scale * static_cast<float>(display_squeeze);
  const std::vector<int> codepoints = decode_utf8(utf8);
  const std::vector<double> pens = pen_positions(info, scale_x, style.tracking, codepoints);
  double origin = x;
  if (align == Align::centre) origin -= pens.back() / 2.0;
  if (align == Align::right) origin -= pens.back();
  // A whole-pixel baseline keeps the horizontal strokes crisp.
  const int base = static_cast<int>(std::lround(baseline));
  std::vector<unsigned char> glyph;
  for (size_t i = 0; i < codepoints.size(); ++i) {
    const double pen = origin + pens[i];
    const int whole = static_cast<int>(std::floor(pen));
    const auto shift = static_cast<float>(pen - whole);
    int gx0 = 0, gy0 = 0, gx1 = 0, gy1 = 0;
    stbtt_GetCodepointBitmapBoxSubpixel(&info, codepoints[i], scale_x, scale, shift, 0.0f, &gx0,
                                        &gy0, &gx1, &gy1);
    const int w = gx1 - gx0;
    const int h = gy1 - gy0;
    if (w <= 0 || h <= 0) continue;
    glyph.assign(static_cast<size_t>(w) * h, 0);
    stbtt_MakeCodepointBitmapSubpixel(&info, glyph.data(), w, h, w, scale_x, scale, shift, 0.0f,
                                      codepoints[i]);
    for (int gy = 0; gy < h; ++gy) {
      for (int gx = 0; gx < w; ++gx) {
        const int px = whole + gx0 + gx;
        const int py = base + gy0 + gy;
        if (!on_canvas(px, py)) continue;
        uint8_t& cover = mask.cover[pixel_index(px, py)];
        const uint8_t value = glyph[static_cast<size_t>(gy) * w + gx];
        if (value > cover) cover = value;
      }
    }
  }
}

std::vector<uint8_t> canvas_encode_png(const Canvas& canvas) {
  std::vector<uint8_t> png;
  const int written = stbi_write_png_to_func(append_bytes, &png, image_width, image_height, 3,
                                             canvas.rgb.data(), image_width * 3);
  if (written == 0 || !png_header_as_promised(png)) {
    std::fprintf(stderr, "asset-gen: a picture did not encode as a %d x %d 8-bit RGB PNG\n",
                 image_width, image_height);
    std::abort();
  }
  return png;
}
