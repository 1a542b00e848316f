// libFuzzer target: any bytes through the loader and, when they load, the rendered sound
// and then a stretch of ticks alone. The loader, the player and the mixer must stay inside
// their records and buffers whatever the file says. The work beyond the buffer filled at the
// start grows with the input's size, so that small inputs run fast and large ones still
// reach jumps, loops and the wrap to the restart position.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "audio/settings.h"
#include "audio/stream.h"
#include "player/memory_stream.h"
#include "player/sample_rate.h"
#include "player/song.h"
#include "player/xm_loader.h"

namespace {

// After the advance fill, up to as many chunks again: four seconds through the mixer.
constexpr int max_rendered_chunks = chunk_count;
constexpr size_t input_bytes_per_chunk = 1024;
// Then up to two minutes of song or 20,000 ticks, whichever comes first.
constexpr int64_t max_frames = int64_t{2} * 60 * sample_rate;
constexpr int max_ticks = 20000;
constexpr size_t ticks_per_input_byte = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  memory_stream_install();
  const MemoryStream source{static_cast<int32_t>(size), 0, data};
  Song* song = song_create(&source);
  if (song == nullptr) return 0;

  if (!audio_start_offline(song)) {
    song_free(song);
    return 0;
  }
  const int rendered_chunks =
      static_cast<int>(std::min<size_t>(max_rendered_chunks, size / input_bytes_per_chunk));
  for (int chunk = 0; chunk < rendered_chunks; ++chunk) render_chunk();
  const int ticks = static_cast<int>(std::min<size_t>(max_ticks, size * ticks_per_input_byte));
  int64_t frames = int64_t{chunk_count + rendered_chunks} * chunk_frames;
  for (int tick = 0; tick < ticks && frames < max_frames; ++tick) {
    song->tick_function(song);
    frames += song->tick_length;
  }
  song_free(song);
  return 0;
}
