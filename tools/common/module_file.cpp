#include "tools/common/module_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "player/memory_stream.h"
#include "player/xm_loader.h"

namespace {

bool read_file(const char* program, const char* path, std::vector<uint8_t>& bytes) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) {
    fprintf(stderr, "%s: cannot open '%s': %s\n", program, path, strerror(errno));
    return false;
  }
  uint8_t block[65536];
  bool ok = true;
  while (true) {
    const size_t got = fread(block, 1, sizeof block, file);
    bytes.insert(bytes.end(), block, block + got);
    if (got < sizeof block) {
      if (ferror(file)) {
        fprintf(stderr, "%s: cannot read '%s': %s\n", program, path, strerror(errno));
        ok = false;
      }
      break;
    }
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
      fprintf(stderr, "%s: '%s' is too large to be a module\n", program, path);
      ok = false;
      break;
    }
  }
  fclose(file);
  return ok;
}

}  // namespace

Song* module_file_load(const char* program, const char* path) {
  std::vector<uint8_t> bytes;
  if (!read_file(program, path, bytes)) return nullptr;
  static const char magic[] = "Extended Module: ";
  if (bytes.size() < sizeof magic - 1 || memcmp(bytes.data(), magic, sizeof magic - 1) != 0) {
    fprintf(stderr, "%s: '%s' is not an XM module (it does not begin with \"%s\")\n", program, path,
            magic);
    return nullptr;
  }
  memory_stream_install();
  const MemoryStream source{static_cast<int32_t>(bytes.size()), 0, bytes.data()};
  Song* song = song_create(&source);
  if (song == nullptr) {
    fprintf(stderr, "%s: '%s' could not be loaded: a damaged or unsupported XM module\n", program,
            path);
  }
  return song;
}
