// Checks a frame the web page kept against the image and flash level the time line names:
//
//   web_frame_check FRAME.rgba WIDTH HEIGHT IMAGE SHOWN
//
// IMAGE is an index into the demo's image table, stretched over the frame.
// FRAME.rgba is WIDTH x HEIGHT RGBA, top row first; SHOWN is the flash level as the shader
// applies it (0 inverse, 1 plain). Exit status 0 when every pixel agrees within the
// tolerance and the level fitted from the frame is SHOWN, 1 when not (what differs goes to
// stderr), 2 for bad arguments.
//
//   web_frame_check FRAME.rgba WIDTH HEIGHT --kit KIT SONG_MS
//
// the same for a kit's page showing song time SONG_MS: the picture, flash level and fade
// level the kit's time line gives there, the picture placed as the kit's screen says, but
// where the kit's layers may draw (tests/layer_regions.h).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/image_table.h"
#include "app/time_line.h"
#include "audio/settings.h"
#include "render/texture.h"
#include "tests/frame_compare.h"
#include "tests/layer_regions.h"
#include "tools/kit/kit_load.h"

namespace {

// Colour levels a pixel may differ from the blend: the browser's GL computes in its own
// precision and rounds to 8 bits.
constexpr double colour_tolerance = 2.0;
// 83 ms and 84 ms differ by 0.004 in the level.
constexpr double level_tolerance = 0.0015;
// Below this much light the fitted level says little.
constexpr double lit_for_level = 0.25;

}  // namespace

int main(int argc, char** argv) {
  const bool kit_frame = argc == 7 && strcmp(argv[4], "--kit") == 0;
  if (argc != 6 && !kit_frame) {
    fprintf(stderr,
            "usage: web_frame_check FRAME.rgba WIDTH HEIGHT IMAGE SHOWN | FRAME.rgba WIDTH HEIGHT "
            "--kit KIT SONG_MS\n");
    return 2;
  }
  const int width = atoi(argv[2]);
  const int height = atoi(argv[3]);
  int image_index = kit_frame ? 0 : atoi(argv[4]);
  double shown = kit_frame ? 1.0 : atof(argv[5]);
  double lit = 1.0;
  if (width <= 0 || height <= 0 || image_index < 0 || image_index >= image_table_size) {
    fprintf(stderr, "web_frame_check: bad size or image index\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> frame{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  if (frame.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
    fprintf(stderr, "%s: %zu bytes, not %d x %d RGBA\n", argv[1], frame.size(), width, height);
    return 1;
  }
  std::vector<uint8_t> image;
  std::vector<uint8_t> layers;  // where the kit's layers may cover the picture
  PixelBox screen{0, 0, width, height};
  PixelBox box = screen;
  if (kit_frame) {
    audio_compute_settings();
    std::string error;
    const std::unique_ptr<LoadedKit> kit = kit_load(argv[5], error);
    if (kit == nullptr) {
      fprintf(stderr, "web_frame_check: %s\n", error.c_str());
      return 2;
    }
    const FrameChoice choice =
        frame_choice(kit->time_line, static_cast<uint32_t>(strtoul(argv[6], nullptr, 10)));
    image_index = choice.image_index;
    shown = std::clamp(static_cast<double>(choice.flash_level), 0.0, 1.0);
    lit = std::clamp(static_cast<double>(choice.fade_level), 0.0, 1.0);
    const ImageEntry& entry = kit->images[static_cast<size_t>(image_index)];
    image = resampled_png(entry.png_bytes, entry.png_length);
    Texture texture{};
    texture_decode(&texture, entry.png_bytes, entry.png_length);
    free(texture.pixels);
    const ShowScreen& s = kit->show.screen;
    screen = screen_box(width, height, s.aspect_width, s.aspect_height);
    box = picture_box(screen, texture.image_width, texture.image_height, s.fit);
    layers = layer_mask(layer_regions(kit->show, width, height), width, height, layer_edge_margin);
  } else {
    image = resampled_image(image_index);
  }
  if (image.empty()) {
    fprintf(stderr, "image %d does not decode\n", image_index);
    return 1;
  }
  const FrameComparison result =
      frame_compare_in_box(frame.data(), width, height, 4, image, shown, colour_tolerance, box,
                           screen, lit, layers.empty() ? nullptr : layers.data());
  bool ok = true;
  if (result.wrong != 0) {
    fprintf(stderr, "%lld components differ from image %d at level %g, lit %g:\n%s",
            static_cast<long long>(result.wrong), image_index, shown, lit,
            result.first_wrong.c_str());
    ok = false;
  }
  const int64_t uncovered =
      static_cast<int64_t>(width) * height - std::count(layers.begin(), layers.end(), uint8_t{1});
  if (result.checked < uncovered * 3 / 4) {
    fprintf(stderr, "only %lld pixels could be checked\n", static_cast<long long>(result.checked));
    ok = false;
  }
  // The fitted level's noise grows as the fade darkens the picture; with too little light
  // left the pixels alone judge it.
  if (lit >= lit_for_level && std::fabs(result.fitted_level - shown) > level_tolerance / lit) {
    fprintf(stderr, "the frame shows level %.4f, not %.4f\n", result.fitted_level, shown);
    ok = false;
  }
  if (ok)
    printf("%lld pixels (%lld black) of image %d at level %.4f, lit %.4f\n",
           static_cast<long long>(result.checked), static_cast<long long>(result.black),
           image_index, result.fitted_level, lit);
  return ok ? 0 : 1;
}
