// Writes the kit fuzz target's seeds into a directory: good kits with a picture of each
// format, and the bad inputs found before (a picture 0 pixels wide, a JPEG whose Huffman
// table counts too many codes, numbers past a double's range, a chunk named with a
// terminal's escape, a NUL), each a few hundred bytes for the fuzzer to mutate.
//   kit_fuzz_seeds DIR
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/render/png_test_util.h"
#include "tests/tools/kit_fuzz.h"
#include "tests/tools/picture_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::string_literals;

std::string text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// A description that shows its pictures, named 1, 2, ..., one a beat, and the files.
std::string kit(const std::string& lines, const std::vector<std::string>& files) {
  std::string out = "title Seed\nmodule song.xm\n";
  std::string names;
  for (size_t i = 1; i <= files.size(); ++i) {
    out += "picture p" + std::to_string(i) + " " + std::to_string(i) + "\n";
    names += " p" + std::to_string(i);
  }
  out += "beats 0-end" + names + "\n" + lines;
  for (const std::string& file : files) out += kit_fuzz_separator + file;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: kit_fuzz_seeds DIR\n");
    return 2;
  }
  const std::string png = text(png_encode(3, 2, 4, test_pattern(3, 2, 4)));
  const std::string jpeg = text(jpeg_encode(8, 8, 3, test_pattern(8, 8, 3), 80, false));
  const std::string progressive = text(jpeg_encode(8, 8, 1, test_pattern(8, 8, 1), 80, true));
  const std::string gif = text(gif_encode({3,
                                           3,
                                           {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255},
                                           3,
                                           0,
                                           0,
                                           3,
                                           3,
                                           {0, 1, 2, 3, 2, 1, 0, 1, 2},
                                           true}));
  // A PNG of one pixel with a chunk named ESC [2J after its header.
  std::string escape = png.substr(0, 33);
  escape += "\0\0\0\0\x1b[2J\0\0\0\0"s;
  escape += png.substr(33);
  const std::string every_beat = "beat 500 ms\nflash every beat to 3\nend 2000 ms\n";
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"formats", kit(every_beat, {png, jpeg, progressive, gif})},
      {"rows", kit("beat 2 rows\nflash channels 1\nend song\n", {gif})},
      {"thirds", kit("beat 1000/3 ms\nflash none\nend 1500 ms\n", {jpeg})},
      {"zero-wide", kit(every_beat, {std::string("P6\n0 7\n255\n")})},
      {"huffman", kit(every_beat, {"\xff\xd8\xff\xc4\x24\x00\x00\xff\xd9"s})},
      {"tiny-beat", kit("beat 0." + std::string(307, '0') + "1 ms\nend 2000 ms\n", {png})},
      {"huge-end", kit("beat 500 ms\nend " + std::string(310, '9') + " ms\n", {png})},
      {"escape", kit(every_beat, {escape})},
      {"nul", kit("beat 500\0 ms\nend 2000 ms\n"s, {png})},
  };
  for (const auto& [name, bytes] : seeds) {
    const std::string path = std::string(argv[1]) + "/" + name + ".kit";
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
      fprintf(stderr, "kit_fuzz_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
    fclose(file);
  }
  return 0;
}
