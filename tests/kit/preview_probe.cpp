// What the preview's test needs around the program: a tiny kit, pictures of one colour, the
// colour in the middle of a window's dump, and the steady clock the frame log counts on.
//
//   preview_probe kit DIR            writes DIR/kit.txt, DIR/song.xm and a red picture,
//                                    DIR/first.png
//   preview_probe picture OUT R G B  writes a 32 x 18 PNG of that colour
//   preview_probe colour SHOT.xwd [X Y]  prints "R G B" of the dump's middle pixel, or of
//                                    pixel (X, Y)
//   preview_probe now                prints the steady clock in nanoseconds
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/screenshot.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

bool write_bytes(const std::string& path, const void* bytes, size_t length) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = fwrite(bytes, 1, length, file) == length;
  return fclose(file) == 0 && ok;
}

bool write_picture(const std::string& path, int r, int g, int b) {
  constexpr int w = 32;
  constexpr int h = 18;
  std::vector<uint8_t> rgb(w * h * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = static_cast<uint8_t>(r);
    rgb[i + 1] = static_cast<uint8_t>(g);
    rgb[i + 2] = static_cast<uint8_t>(b);
  }
  return stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3) != 0;
}

// A title beyond ASCII, a picture that never flashes, beats of 500 ms and a run of ten
// minutes: the test decides when it ends.
constexpr char kit_text[] =
    "title Vorschau \xc3\x9c \xe5\xa4\x9c\n"
    "module song.xm\n"
    "picture first first.png\n"
    "beat 500 ms\n"
    "beats 0-end first\n"
    "end 600000 ms\n";

bool write_kit(const std::string& dir) {
  const std::vector<uint8_t> module = xm_write(xm_saw_and_bass_module(2, 32));
  return write_bytes(dir + "/kit.txt", kit_text, sizeof kit_text - 1) &&
         write_bytes(dir + "/song.xm", module.data(), module.size()) &&
         write_picture(dir + "/first.png", 255, 0, 0);
}

// The dump's pixel (x, y), the middle one for -1.
bool print_colour(const char* path, int64_t x, int64_t y) {
  Screenshot shot;
  std::string error;
  if (!screenshot_read(path, shot, error)) return false;
  if (x < 0) x = shot.width / 2;
  if (y < 0) y = shot.height / 2;
  if (x >= shot.width || y >= shot.height) return false;
  const uint8_t* p = &shot.rgb[(static_cast<size_t>(y) * static_cast<size_t>(shot.width) +
                                static_cast<size_t>(x)) *
                               3];
  printf("%u %u %u\n", p[0], p[1], p[2]);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  bool ok = false;
  if (command == "kit" && argc == 3) {
    ok = write_kit(argv[2]);
  } else if (command == "picture" && argc == 6) {
    ok = write_picture(argv[2], atoi(argv[3]), atoi(argv[4]), atoi(argv[5]));
  } else if (command == "colour" && (argc == 3 || argc == 5)) {
    ok = print_colour(argv[2], argc == 5 ? atoll(argv[3]) : -1, argc == 5 ? atoll(argv[4]) : -1);
  } else if (command == "now" && argc == 2) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    printf("%lld\n", static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    ok = true;
  } else {
    fputs("usage: preview_probe kit DIR | picture OUT R G B | colour SHOT.xwd [X Y] | now\n",
          stderr);
    return 2;
  }
  if (!ok) fprintf(stderr, "preview_probe: %s failed\n", command.c_str());
  return ok ? 0 : 1;
}
