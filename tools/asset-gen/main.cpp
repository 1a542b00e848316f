// Writes the demo's assets from scratch: asset-gen DIR puts module.xm and
// image_00.png .. image_22.png into DIR; asset-gen --example DIR puts the example kit's song
// and pictures there.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/asset-gen/example.h"
#include "tools/asset-gen/images.h"
#include "tools/asset-gen/music.h"

static bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "asset-gen: %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "asset-gen: %s: cannot write\n", path.c_str());
    return false;
  }
  return true;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--example") == 0) {
    const std::string dir = argv[2];
    for (const ExampleFile& file : make_example()) {
      if (!write_file(dir + "/" + file.name, file.bytes)) return 1;
    }
    std::fprintf(stderr, "asset-gen: wrote the example's song and pictures to %s\n", dir.c_str());
    return 0;
  }
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(stderr,
                 "usage: asset-gen DIR\n       asset-gen --example DIR\nWrites module.xm and "
                 "image_00.png .. image_%02d.png into DIR (which must exist), or the example "
                 "kit's song.xm and pictures.\n",
                 image_count - 1);
    return argc == 2 ? 0 : 2;
  }
  const std::string dir = argv[1];
  std::fprintf(stderr, "asset-gen: composing the module\n");
  if (!write_file(dir + "/module.xm", compose_module())) return 1;
  std::fprintf(stderr, "asset-gen: drawing %d images\n", image_count);
  const std::vector<std::vector<uint8_t>> images = draw_images();
  for (size_t i = 0; i < images.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/image_%02zu.png", i);
    if (!write_file(dir + name, images[i])) return 1;
  }
  std::fprintf(stderr, "asset-gen: wrote %s\n", dir.c_str());
  return 0;
}
