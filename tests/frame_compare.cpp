#include "tests/frame_compare.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "app/image_table.h"
#include "assets/assets.h"
#include "audio/settings.h"
#include "audio/stream.h"
#include "player/memory_stream.h"
#include "player/song.h"
#include "player/xm_loader.h"
#include "render/texture.h"

namespace {

constexpr int texture_size = 512;

// The texel a pixel centre samples along one axis (the image's first row at the top), or
// -1 when the centre lies so close to a texel edge that either neighbour may be taken.
int sampled_texel(double coordinate) {
  const double texel = coordinate * texture_size;
  if (std::fabs(texel - std::round(texel)) < 1e-3) return -1;
  return static_cast<int>(std::floor(texel));
}

}  // namespace

std::vector<uint32_t> chunk_end_times(int64_t count) {
  memory_stream_install();
  const MemoryStream module{module_xm_length, 0, module_xm};
  Song* song = song_create(&module);
  std::vector<uint32_t> times;
  if (song != nullptr && audio_start_offline(song)) {
    for (int64_t chunk = 0; chunk < count; ++chunk) {
      if (chunk >= chunk_count) render_chunk();
      times.push_back(
          static_cast<uint32_t>(position_entry_load(position_table[chunk % chunk_count])));
    }
  }
  song_free(song);
  return times;
}

std::vector<uint8_t> resampled_image(int index) {
  return resampled_png(image_table[index].png_bytes, image_table[index].png_length);
}

std::vector<uint8_t> resampled_png(const uint8_t* bytes, int32_t length) {
  Texture texture{};
  texture_decode(&texture, bytes, length);
  std::vector<uint8_t> pixels;
  if (texture.components == 3 && texture_resample(&texture, texture_size, texture_size) == 0 &&
      texture.pixels != nullptr) {
    pixels.assign(texture.pixels, texture.pixels + texture_size * texture_size * 3);
  }
  free(texture.pixels);
  return pixels;
}

FrameComparison frame_compare(const uint8_t* frame, int width, int height, int channels,
                              const std::vector<uint8_t>& image, double shown, double tolerance) {
  const PixelBox whole{0, 0, width, height};
  return frame_compare_in_box(frame, width, height, channels, image, shown, tolerance, whole,
                              whole);
}

FrameComparison frame_compare_in_box(const uint8_t* frame, int width, int height, int channels,
                                     const std::vector<uint8_t>& image, double shown,
                                     double tolerance, const PixelBox& box, const PixelBox& screen,
                                     double lit, const uint8_t* skip) {
  FrameComparison result{0, 0, 0, 0.0, ""};
  std::ostringstream wrong;
  const auto inside = [](const PixelBox& b, int x, int y) {
    return x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
  };
  // Each component is lit x (inverse + level x (plain - inverse)), so a least-squares fit
  // finds the level.
  double fit_numerator = 0.0;
  double fit_denominator = 0.0;
  for (int row = 0; row < height; ++row) {
    const int y = height - 1 - row;  // GL counts rows from the bottom
    const int ty = sampled_texel((box.y + box.height - (y + 0.5)) / box.height);
    for (int column = 0; column < width; ++column) {
      const size_t at = static_cast<size_t>(row) * width + column;
      if (skip != nullptr && skip[at] != 0) continue;
      const uint8_t* pixel = frame + at * channels;
      if (!inside(box, column, y) || !inside(screen, column, y)) {
        for (int k = 0; k < 3; ++k) {
          if (pixel[k] != 0 && result.wrong++ < 5) {
            wrong << "pixel " << column << "," << row << " component " << k << ": " << int{pixel[k]}
                  << ", expected 0 outside the picture\n";
          }
        }
        ++result.black;
        ++result.checked;
        continue;
      }
      const int tx = sampled_texel((column - box.x + 0.5) / box.width);
      if (ty < 0 || tx < 0) continue;
      const uint8_t* texel = &image[(static_cast<size_t>(ty) * texture_size + tx) * 3];
      for (int k = 0; k < 3; ++k) {
        const double s = texel[k] / 255.0;
        const double expected = ((1.0 - s) * (1.0 - shown) + s * shown) * lit * 255.0;
        if (std::fabs(pixel[k] - expected) > tolerance && result.wrong++ < 5) {
          wrong << "pixel " << column << "," << row << " component " << k << ": " << int{pixel[k]}
                << ", expected " << expected << "\n";
        }
        fit_numerator += (pixel[k] / 255.0 - lit * (1.0 - s)) * (2.0 * s - 1.0);
        fit_denominator += lit * (2.0 * s - 1.0) * (2.0 * s - 1.0);
      }
      ++result.checked;
    }
  }
  result.fitted_level = fit_denominator > 0.0 ? fit_numerator / fit_denominator : -1.0;
  result.first_wrong = wrong.str();
  return result;
}
