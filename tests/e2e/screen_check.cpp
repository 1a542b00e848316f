// Checks screenshots of a demo run against the time line.
//
//   demo_screen_check LIST
//
// LIST has one line per screenshot: "SHOT.xwd BYTES_BEFORE BYTES_AFTER", the length of the
// sound file the demo was writing just before and just after the shot. Those lengths tell
// which chunk the sound device was playing, and the player, run here from the same module,
// tells the song time the picture follows in that chunk. Each shot must show one of the
// images the time line gives for that stretch of song time, at a flash level and a fade
// level it takes there: the picture is the image's colour inverse blended with the image and
// scaled toward black by the end's fade, the way the demo's shader does it, after the
// resampling to 512 x 512 the demo does.
//
// Exit status 0 when every shot agrees and enough of them name one image alone.
//
//   demo_screen_check --song-times LIST
//
// the same, where LIST gives the song time instead: "SHOT MS_BEFORE MS_AFTER", the song time
// of the last frame the demo presented before the shot and after it (a run without sound,
// whose frame log tells them).
//
//   demo_screen_check --write-module OUT.xm
//
// writes the module the demo holds.
//
//   demo_screen_check --kit KIT --song-times LIST
//
// checks a run of a kit's program against the kit's pictures and time line: each picture
// where the kit's screen places it on the shot (of any size), black around it, but where the
// kit's layers may draw; a shot whose stretch of song time meets a cross-fade is left to the
// layers' check (demo_layer_check), which compares both with the capture.

// The checker decodes the images with its own copy of the decoder (tests/e2e/screenshot.cpp).
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/image_table.h"
#include "app/screen_layout.h"
#include "app/show.h"
#include "app/time_line.h"
#include "assets/assets.h"
#include "audio/settings.h"
#include "tests/e2e/chunk_times.h"
#include "tests/e2e/screenshot.h"
#include "tests/layer_regions.h"
#include "tools/kit/kit_load.h"

namespace {

constexpr int texture_size = 512;
constexpr int bytes_per_frame = 4;
// The picture may trail the sound file or run ahead of it by a few chunks: the device
// counts whole blocks of its own, and the render thread looks at the count every 5 ms.
constexpr int32_t chunk_margin = 4;
// The same margin for song times taken from the demo's frame log: the frame on screen may
// already be the next one, and the screen is read over a while.
constexpr uint32_t song_time_margin_ms = 80;
// Colour levels a pixel may differ from the blend: the blend is computed in floating point
// and rounded to 8 bits.
constexpr double colour_tolerance = 3.0;
constexpr double level_tolerance = 0.05;
constexpr int minimum_distinct_images = 8;

struct Rgb {
  double r, g, b;
};

// The first byte of pixel (x, y) in rows of w pixels of c bytes.
size_t pixel_at(int x, int y, int w, int c) {
  return (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) *
         static_cast<size_t>(c);
}

Rgb rgb_at(const uint8_t* p) {
  return {static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])};
}

// The demo's bilinear resampling, written out again here from its definition: weights in
// single precision, products in double, four rounded additions with a half in the first.
std::vector<uint8_t> resample(const uint8_t* src, int w, int h, int c, int new_w, int new_h) {
  std::vector<uint8_t> out(pixel_at(0, new_h, new_w, c));
  const float sx = static_cast<float>(static_cast<double>(w - 1) / (new_w - 1));
  const float sy = static_cast<float>(static_cast<double>(h - 1) / (new_h - 1));
  for (int y = 0; y < new_h; ++y) {
    const float fy = static_cast<float>(y * static_cast<double>(sy));
    const int iy = std::min(static_cast<int>(fy), h - 2);
    const float wy = static_cast<float>(fy - iy);
    for (int x = 0; x < new_w; ++x) {
      const float fx = static_cast<float>(x * static_cast<double>(sx));
      const int ix = std::min(static_cast<int>(fx), w - 2);
      const float wx = static_cast<float>(fx - ix);
      const double ux = 1.0 - static_cast<double>(wx);
      const double uy = 1.0 - static_cast<double>(wy);
      for (int k = 0; k < c; ++k) {
        const double a = src[pixel_at(ix, iy, w, c) + k];
        const double b = src[pixel_at(ix + 1, iy, w, c) + k];
        const double d = src[pixel_at(ix, iy + 1, w, c) + k];
        const double e = src[pixel_at(ix + 1, iy + 1, w, c) + k];
        float s = static_cast<float>(a * ux * uy + 0.5);
        s = static_cast<float>(s + b * wx * uy);
        s = static_cast<float>(s + d * ux * wy);
        s = static_cast<float>(s + e * wx * wy);
        out[pixel_at(x, y, new_w, c) + k] = static_cast<uint8_t>(s);
      }
    }
  }
  return out;
}

// A screen pixel (top row first) and the texel the quad shows there with nearest filtering;
// a texel of -1 for a pixel outside the picture, which must be black.
struct SamplePoint {
  int x, y;
  int tx, ty;
};

// The coordinate of [first, last) whose centre lies deepest inside its texel, if at least
// 0.2 of a texel from its edges, so that the rasteriser's rounding cannot tip it into a
// neighbour; -1 if none. The picture runs over [start, start + length) of the axis.
int inside_texel(int first, int last, int start, int length, int& texel) {
  int best = -1;
  double best_distance = 0.3;
  for (int c = first; c < last; ++c) {
    const double t = (c + 0.5 - start) / length * texture_size;
    const double distance = std::fabs(t - std::floor(t) - 0.5);
    if (distance <= best_distance) {
      best = c;
      best_distance = distance;
      texel = static_cast<int>(t);
    }
  }
  return best;
}

// 18 rows of 32 points over the part of the picture's box on the screen, and points on a
// 16 x 9 grid of the screen outside that part, at least 2 pixels from it.
std::vector<SamplePoint> sample_points(int width, int height, const PixelBox& box,
                                       const PixelBox& screen) {
  // In rows from the top.
  const int box_top = height - (box.y + box.height);
  const int left = std::max(box.x, screen.x);
  const int right = std::min(box.x + box.width, screen.x + screen.width);
  const int top = std::max(box_top, height - (screen.y + screen.height));
  const int bottom = std::min(box_top + box.height, height - screen.y);
  std::vector<SamplePoint> points;
  for (int row = 0; row < 18; ++row) {
    int ty = 0;
    const int y = inside_texel(top + (bottom - top) * row / 18,
                               top + (bottom - top) * (row + 1) / 18, box_top, box.height, ty);
    if (y < 0) continue;
    for (int column = 0; column < 32; ++column) {
      int tx = 0;
      const int x = inside_texel(left + (right - left) * column / 32,
                                 left + (right - left) * (column + 1) / 32, box.x, box.width, tx);
      if (x >= 0) points.push_back({x, y, tx, ty});
    }
  }
  for (int row = 0; row < 9; ++row) {
    const int y = height * (2 * row + 1) / 18;
    for (int column = 0; column < 16; ++column) {
      const int x = width * (2 * column + 1) / 32;
      if (x >= left - 2 && x < right + 2 && y >= top - 2 && y < bottom + 2) continue;
      points.push_back({x, y, -1, -1});
    }
  }
  return points;
}

struct ImageColours {
  std::vector<SamplePoint> points;
  std::vector<Rgb> at_points;  // the plain image's colour at each sample point; black outside
};

// The show the run showed: the demo's own, or a kit's.
const Show* show = &linked_show;

// Each image's sample points on a screen of this size, where the show's screen puts it, and
// its colours there.
bool image_colours(int width, int height, std::vector<ImageColours>& images) {
  images.assign(static_cast<size_t>(show->image_count), ImageColours{});
  const PixelBox screen =
      screen_box(width, height, show->screen.aspect_width, show->screen.aspect_height);
  const std::vector<uint8_t> covered =
      layer_mask(layer_regions(*show, width, height), width, height, layer_edge_margin);
  for (int i = 0; i < show->image_count; ++i) {
    int w = 0;
    int h = 0;
    int c = 0;
    uint8_t* pixels =
        stbi_load_from_memory(show->images[i].png_bytes, show->images[i].png_length, &w, &h, &c, 0);
    if (pixels == nullptr || c != 3) {
      fprintf(stderr, "image %d does not decode to RGB\n", i);
      stbi_image_free(pixels);
      return false;
    }
    const std::vector<uint8_t> texture = resample(pixels, w, h, c, texture_size, texture_size);
    stbi_image_free(pixels);
    ImageColours& image = images[static_cast<size_t>(i)];
    image.points =
        sample_points(width, height, picture_box(screen, w, h, show->screen.fit), screen);
    // What the layers may cover is theirs to check (demo_layer_check).
    std::erase_if(image.points, [&](const SamplePoint& p) {
      return covered[static_cast<size_t>(p.y) * static_cast<size_t>(width) +
                     static_cast<size_t>(p.x)] != 0;
    });
    const auto in_picture = std::count_if(image.points.begin(), image.points.end(),
                                          [](const SamplePoint& p) { return p.tx >= 0; });
    if (in_picture < 100) {
      fprintf(stderr, "image %d: only %d points of a %d x %d screen lie well inside its texels\n",
              i, static_cast<int>(in_picture), width, height);
      return false;
    }
    for (const SamplePoint& p : image.points) {
      // Outside the picture the screen must be black at every level; fit_image sees to it.
      if (p.tx < 0) {
        image.at_points.push_back({0.0, 0.0, 0.0});
        continue;
      }
      const uint8_t* t = &texture[pixel_at(p.tx, p.ty, texture_size, 3)];
      image.at_points.push_back(rgb_at(t));
    }
  }
  return true;
}

struct Fit {
  double level;     // the blend weight of the plain image, 0..1
  double lit;       // what the end's fade leaves of the picture, 0 (black) ..1
  double residual;  // the largest colour difference left at any point
};

// Below this much light a flash level cannot be told from the shot.
constexpr double lit_for_level = 0.1;

// The shader shows (inverse x (1 - m) + image x m) x lit, which is
// a x (255 - s) + b x (2s - 255) with a = lit and b = lit x m: a least-squares fit of a and b
// gives both levels.
Fit fit_image(const ImageColours& image, const std::vector<Rgb>& shot) {
  double uu = 0.0;
  double uv = 0.0;
  double vv = 0.0;
  double uc = 0.0;
  double vc = 0.0;
  double black_residual = 0.0;
  for (size_t i = 0; i < shot.size(); ++i) {
    if (image.points[i].tx < 0) {
      const Rgb& c = shot[i];
      black_residual = std::max({black_residual, c.r, c.g, c.b});
      continue;
    }
    const Rgb& s = image.at_points[i];
    const Rgb& c = shot[i];
    for (const auto& [sv, cv] : {std::pair{s.r, c.r}, std::pair{s.g, c.g}, std::pair{s.b, c.b}}) {
      const double u = 255.0 - sv;
      const double v = 2.0 * sv - 255.0;
      uu += u * u;
      uv += u * v;
      vv += v * v;
      uc += u * cv;
      vc += v * cv;
    }
  }
  const double det = uu * vv - uv * uv;
  double lit = 1.0;
  double m = 1.0;
  if (det > 1e-9 * uu * vv) {
    lit = std::clamp((uc * vv - vc * uv) / det, 0.0, 1.0);
    const double b = (vc * uu - uc * uv) / det;
    m = lit > 0.0 ? std::clamp(b / lit, 0.0, 1.0) : 1.0;
  }
  double residual = black_residual;
  for (size_t i = 0; i < shot.size(); ++i) {
    if (image.points[i].tx < 0) continue;
    const Rgb& s = image.at_points[i];
    const Rgb& c = shot[i];
    for (const auto& [sv, cv] : {std::pair{s.r, c.r}, std::pair{s.g, c.g}, std::pair{s.b, c.b}}) {
      residual = std::max(residual, std::fabs(cv - ((255.0 - sv) * (1.0 - m) + sv * m) * lit));
    }
  }
  return {m, lit, residual};
}

// What the time line allows over a stretch of song time: per image, the range of its
// flash level (clamped as the shader clamps it) and of its fade level; and whether a
// cross-fade is under way at any time of it, whose blend of two pictures is the layers'
// check's to judge against the capture.
struct Allowed {
  bool crossfade;
  std::vector<bool> image;
  std::vector<double> level_min;
  std::vector<double> level_max;
  std::vector<double> lit_min;
  std::vector<double> lit_max;
};

Allowed allowed_between(uint32_t first_ms, uint32_t last_ms) {
  const size_t count = static_cast<size_t>(show->image_count);
  Allowed allowed{false,
                  std::vector<bool>(count),
                  std::vector<double>(count, 1.0),
                  std::vector<double>(count, 0.0),
                  std::vector<double>(count, 1.0),
                  std::vector<double>(count, 0.0)};
  for (uint32_t t = first_ms; t <= last_ms; ++t) {
    const FrameChoice choice = frame_choice(*show->time_line, t);
    const double level = std::clamp(static_cast<double>(choice.flash_level), 0.0, 1.0);
    const double lit = std::clamp(static_cast<double>(choice.fade_level), 0.0, 1.0);
    const size_t i = static_cast<size_t>(choice.image_index);
    allowed.crossfade = allowed.crossfade || choice.previous_image >= 0;
    allowed.image[i] = true;
    allowed.level_min[i] = std::min(allowed.level_min[i], level);
    allowed.level_max[i] = std::max(allowed.level_max[i], level);
    allowed.lit_min[i] = std::min(allowed.lit_min[i], lit);
    allowed.lit_max[i] = std::max(allowed.lit_max[i], lit);
  }
  return allowed;
}

// A fit the time line allows for image i: its fade level in range, and its flash level too
// where enough light is left to tell it.
bool agrees(const Allowed& allowed, size_t i, const Fit& fit) {
  if (!allowed.image[i]) return false;
  if (fit.lit < allowed.lit_min[i] - level_tolerance ||
      fit.lit > allowed.lit_max[i] + level_tolerance) {
    return false;
  }
  if (fit.lit < lit_for_level) return true;
  return fit.level >= allowed.level_min[i] - level_tolerance &&
         fit.level <= allowed.level_max[i] + level_tolerance;
}

// The module exactly as the demo holds it, for xm-render to render the reference from: the
// file in assets/ may have changed since the build.
int write_module(const char* path) {
  FILE* file = fopen(path, "wb");
  if (file == nullptr) return 1;
  const size_t length = static_cast<size_t>(module_xm_length);
  const bool written = fwrite(module_xm, 1, length, file) == length;
  return fclose(file) == 0 && written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--write-module") == 0) return write_module(argv[2]);
  std::unique_ptr<LoadedKit> kit;
  int32_t minimum_distinct = minimum_distinct_images;
  if (argc == 5 && strcmp(argv[1], "--kit") == 0) {
    std::string error;
    kit = kit_load(argv[2], error);
    if (kit == nullptr) {
      fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
    show = &kit->show;
    // A kit may show few pictures; all but one must be seen clearly.
    minimum_distinct = std::max(1, show->image_count - 1);
    argc -= 2;
    argv += 2;
  }
  const bool by_song_time = argc == 3 && strcmp(argv[1], "--song-times") == 0;
  if (argc != 2 && !by_song_time) {
    fprintf(stderr,
            "usage: demo_screen_check LIST | --song-times LIST | --write-module OUT.xm | "
            "--kit KIT --song-times LIST\n");
    return 2;
  }
  const char* list_path = argv[argc - 1];
  std::vector<ListedShot> shots;
  if (!read_shot_list(list_path, shots)) {
    fprintf(stderr, "cannot read %s\n", list_path);
    return 2;
  }
  if (shots.empty()) {
    fprintf(stderr, "no screenshots listed\n");
    return 1;
  }

  audio_compute_settings();
  const long long chunk_bytes = static_cast<long long>(chunk_frames) * bytes_per_frame;
  const int32_t chunks_needed =
      static_cast<int32_t>(shots.back().after / chunk_bytes) + chunk_margin + 2;
  std::vector<int32_t> times;
  if (!by_song_time) {
    times = chunk_end_times(chunks_needed);
    if (times.empty()) {
      fprintf(stderr, "the module does not play\n");
      return 1;
    }
  }

  std::vector<ImageColours> images;
  int layout_width = 0;
  int layout_height = 0;

  int failures = 0;
  int unique = 0;
  std::vector<bool> seen(static_cast<size_t>(show->image_count));
  int crossfading = 0;
  for (const ListedShot& shot : shots) {
    Screenshot screen;
    std::string error;
    if (!screenshot_read(shot.path.c_str(), screen, error)) {
      printf("%s: %s\n", shot.path.c_str(), error.c_str());
      ++failures;
      continue;
    }
    // The images' places, for the size of the first shot and of any other size after it.
    if (screen.width != layout_width || screen.height != layout_height) {
      if (!image_colours(screen.width, screen.height, images)) return 1;
      layout_width = screen.width;
      layout_height = screen.height;
    }

    uint32_t first_ms = 0;
    uint32_t last_ms = 0;
    if (by_song_time) {
      first_ms = static_cast<uint32_t>(
          std::max<long long>(0, shot.before - static_cast<long long>(song_time_margin_ms)));
      last_ms = static_cast<uint32_t>(shot.after) + song_time_margin_ms;
    } else {
      const int32_t first_chunk =
          std::max<int32_t>(0, static_cast<int32_t>(shot.before / chunk_bytes) - chunk_margin);
      const int32_t last_chunk = static_cast<int32_t>(shot.after / chunk_bytes) + chunk_margin;
      first_ms = static_cast<uint32_t>(times[static_cast<size_t>(first_chunk)]);
      last_ms = static_cast<uint32_t>(times[static_cast<size_t>(last_chunk)]);
    }
    const Allowed allowed = allowed_between(first_ms, last_ms);
    if (allowed.crossfade) {
      printf("%s: song time %u..%u ms meets a cross-fade: left to the layers' check\n",
             shot.path.c_str(), first_ms, last_ms);
      ++crossfading;
      continue;
    }

    int matches = 0;
    int agreeing = -1;
    std::string shown;
    for (int i = 0; i < show->image_count; ++i) {
      const ImageColours& image = images[static_cast<size_t>(i)];
      std::vector<Rgb> colours;
      for (const SamplePoint& p : image.points) {
        colours.push_back(rgb_at(&screen.rgb[pixel_at(p.x, p.y, screen.width, 3)]));
      }
      const Fit fit = fit_image(image, colours);
      if (fit.residual > colour_tolerance) continue;
      ++matches;
      char text[48];
      if (fit.lit < 1.0 - level_tolerance) {
        snprintf(text, sizeof text, " %d@%.2f lit %.2f", i, fit.level, fit.lit);
      } else {
        snprintf(text, sizeof text, " %d@%.2f", i, fit.level);
      }
      shown += text;
      if (agrees(allowed, static_cast<size_t>(i), fit)) agreeing = i;
    }
    std::string expected;
    for (int i = 0; i < show->image_count; ++i) {
      if (!allowed.image[i]) continue;
      char text[64];
      const size_t k = static_cast<size_t>(i);
      if (allowed.lit_min[k] < 1.0) {
        snprintf(text, sizeof text, " %d@%.2f-%.2f lit %.2f-%.2f", i, allowed.level_min[k],
                 allowed.level_max[k], allowed.lit_min[k], allowed.lit_max[k]);
      } else {
        snprintf(text, sizeof text, " %d@%.2f-%.2f", i, allowed.level_min[k], allowed.level_max[k]);
      }
      expected += text;
    }
    const bool ok = agreeing >= 0;
    if (!ok) ++failures;
    if (ok && matches == 1) {
      ++unique;
      seen[agreeing] = true;
    }
    printf("%s: song time %u..%u ms allows%s; shows%s%s\n", shot.path.c_str(), first_ms, last_ms,
           expected.c_str(), shown.empty() ? " no image" : shown.c_str(),
           ok ? (matches == 1 ? "" : " (ambiguous)") : "  MISMATCH");
  }

  int distinct = 0;
  for (bool s : seen) distinct += s ? 1 : 0;
  const int shot_count = static_cast<int>(shots.size()) - crossfading;
  printf(
      "%d screenshots: %d disagree with the time line, %d show one image alone, %d distinct "
      "images; %d more in a cross-fade\n",
      shot_count, failures, unique, distinct, crossfading);
  // A flash caught half way shows every image as the same grey; most shots must be clear.
  // The run goes through 22 images in about a minute; a picture stuck on one would agree
  // with the time line only for a moment.
  if (failures > 0 || unique * 2 < shot_count || distinct < minimum_distinct) return 1;
  return 0;
}
