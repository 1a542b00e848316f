// libFuzzer target: any bytes through the loader, then freed. Loading alone is cheap, so
// thousands of inputs a second explore the file's structure; the loader must stay inside
// its records and buffers and release everything whatever the file says.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "player/memory_stream.h"
#include "player/song.h"
#include "player/xm_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  memory_stream_install();
  const MemoryStream source{static_cast<int32_t>(size), 0, data};
  song_free(song_create(&source));
  return 0;
}
