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

uint32_t big_endian_32(const uint8_t* at) {
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}

uint32_t masked(uint32_t value, uint32_t mask) {
  if (mask == 0) return 0;
  while ((mask & 1u) == 0) {
    mask >>= 1;
    value >>= 1;
  }
  return value & mask;
}

// An xwd dump at 32 bits a pixel: a big-endian header of 25 fields, the window's name, the
// colour map, then the rows.
bool print_colour(const char* path, int64_t x, int64_t y) {
  std::vector<uint8_t> bytes;
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return false;
  uint8_t block[65536];
  size_t got = 0;
  while ((got = fread(block, 1, sizeof block, file)) > 0)
    bytes.insert(bytes.end(), block, block + got);
  fclose(file);
  if (bytes.size() < 100) return false;
  auto field = [&bytes](int i) { return big_endian_32(bytes.data() + i * 4); };
  if (field(2) != 2 || field(11) != 32) return false;
  if (x < 0) x = field(4) / 2;
  if (y < 0) y = field(5) / 2;
  if (x >= field(4) || y >= field(5)) return false;
  const size_t at = size_t{field(0)} + size_t{field(19)} * 12 + static_cast<size_t>(y) * field(12) +
                    static_cast<size_t>(x) * 4;
  if (bytes.size() < at + 4) return false;
  const uint8_t* p = bytes.data() + at;
  const uint32_t value =
      field(7) == 0 ? (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0]
                    : big_endian_32(p);
  printf("%u %u %u\n", masked(value, field(14)), masked(value, field(15)),
         masked(value, field(16)));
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
