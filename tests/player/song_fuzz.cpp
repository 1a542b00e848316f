// libFuzzer target: any bytes through the loader and, when they load, a little rendered
// sound and then a stretch of ticks alone. The loader, the player and the mixer must stay
// inside their records and buffers whatever the file says. All of the work grows with the
// input's size and stops at small caps, so that an input costs a few milliseconds: the
// seeds are real modules with their samples cut to a few values (xm-shrink), on which a few
// chunks reach every path of the mixer, while the ticks walk their first rows and patterns.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "audio/stream.h"
#include "player/memory_stream.h"
#include "player/sample_rate.h"
#include "player/song.h"
#include "player/xm_loader.h"

namespace {

// One chunk (20 ms) through the mixer for every so many input bytes, at least one.
constexpr size_t input_bytes_per_chunk = 4096;
constexpr size_t max_rendered_chunks = 4;
// Then a tick for every so many input bytes, up to 20 s of song at 125 BPM: some 160 rows
// at the usual speed, a few patterns' worth.
constexpr size_t input_bytes_per_tick = 8;
constexpr size_t max_ticks = 1000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  memory_stream_install();
  const MemoryStream source{static_cast<int32_t>(size), 0, data};
  Song* song = song_create(&source);
  if (song == nullptr) return 0;

  // Nothing rendered in advance: the chunks below are all the mixing there is.
  if (!audio_prepare_offline(song)) {
    song_free(song);
    return 0;
  }
  const auto rendered_chunks =
      static_cast<int>(std::clamp<size_t>(size / input_bytes_per_chunk, 1, max_rendered_chunks));
  for (int chunk = 0; chunk < rendered_chunks; ++chunk) render_chunk();
  const auto ticks = static_cast<int>(std::min(max_ticks, size / input_bytes_per_tick));
  for (int tick = 0; tick < ticks; ++tick) song->tick_function(song);
  song_free(song);
  return 0;
}
