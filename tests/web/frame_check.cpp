// Checks a frame the web page kept against the image and flash level the time line names:
//
//   web_frame_check FRAME.rgba WIDTH HEIGHT IMAGE SHOWN
//
// IMAGE is an index into the demo's image table, stretched over the frame, or a PNG file (a
// kit's picture), placed on the frame as the kit.txt beside it says.
// FRAME.rgba is WIDTH x HEIGHT RGBA, top row first; SHOWN is the flash level as the shader
// applies it (0 inverse, 1 plain). Exit status 0 when every pixel agrees within the
// tolerance and the level fitted from the frame is SHOWN, 1 when not (what differs goes to
// stderr), 2 for bad arguments.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/image_table.h"
#include "render/texture.h"
#include "tests/frame_compare.h"
#include "tools/kit/kit_description.h"

namespace {

// Colour levels a pixel may differ from the blend: the browser's GL computes in its own
// precision and rounds to 8 bits.
constexpr double colour_tolerance = 2.0;
// 83 ms and 84 ms differ by 0.004 in the level.
constexpr double level_tolerance = 0.0015;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: web_frame_check FRAME.rgba WIDTH HEIGHT IMAGE SHOWN\n");
    return 2;
  }
  const int width = atoi(argv[2]);
  const int height = atoi(argv[3]);
  const std::string image_name = argv[4];
  const bool png_file = image_name.size() > 4 && image_name.substr(image_name.size() - 4) == ".png";
  const int image_index = png_file ? 0 : atoi(argv[4]);
  const double shown = atof(argv[5]);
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
  PixelBox screen{0, 0, width, height};
  PixelBox box = screen;
  if (png_file) {
    std::ifstream png(image_name, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(png),
                                     std::istreambuf_iterator<char>()};
    image = resampled_png(bytes.data(), static_cast<int32_t>(bytes.size()));
    const size_t slash = image_name.rfind('/');
    const std::string description_path =
        (slash == std::string::npos ? std::string(".") : image_name.substr(0, slash)) + "/" +
        kit_description_name;
    std::ifstream description_file(description_path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(description_file),
                           std::istreambuf_iterator<char>()};
    KitDescription kit;
    std::string error;
    if (!kit_parse(text, description_path, kit, error)) {
      fprintf(stderr, "web_frame_check: %s\n", error.c_str());
      return 2;
    }
    Texture texture{};
    texture_decode(&texture, bytes.data(), static_cast<int32_t>(bytes.size()));
    free(texture.pixels);
    screen = screen_box(width, height, kit.screen.aspect_width, kit.screen.aspect_height);
    box = picture_box(screen, texture.image_width, texture.image_height, kit.screen.fit);
  } else {
    image = resampled_image(image_index);
  }
  if (image.empty()) {
    fprintf(stderr, "image %s does not decode\n", argv[4]);
    return 1;
  }
  const FrameComparison result = frame_compare_in_box(frame.data(), width, height, 4, image, shown,
                                                      colour_tolerance, box, screen);
  bool ok = true;
  if (result.wrong != 0) {
    fprintf(stderr, "%lld components differ from image %d at level %g:\n%s",
            static_cast<long long>(result.wrong), image_index, shown, result.first_wrong.c_str());
    ok = false;
  }
  if (result.checked < static_cast<int64_t>(width) * height * 3 / 4) {
    fprintf(stderr, "only %lld pixels could be checked\n", static_cast<long long>(result.checked));
    ok = false;
  }
  if (std::fabs(result.fitted_level - shown) > level_tolerance) {
    fprintf(stderr, "the frame shows level %.4f, not %.4f\n", result.fitted_level, shown);
    ok = false;
  }
  if (ok)
    printf("%lld pixels of image %d at level %.4f\n", static_cast<long long>(result.checked),
           image_index, result.fitted_level);
  return ok ? 0 : 1;
}
