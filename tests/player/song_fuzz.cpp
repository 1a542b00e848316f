// libFuzzer target: any bytes through the loader and, when they load, a few seconds of
// rendered sound and then a longer stretch of ticks alone. The loader, the player and the
// mixer must stay inside their records and buffers whatever the file says.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "audio/sample_rate.h"
#include "audio/settings.h"
#include "audio/stream.h"
#include "player/memory_stream.h"
#include "player/song.h"
#include "player/xm_loader.h"

namespace {

// The advance fill and as many chunks again: four seconds through the mixer.
constexpr int rendered_chunks = chunk_count;
// Then up to two minutes of song or 20,000 ticks, whichever comes first: enough to reach
// jumps, loops and the wrap to the restart position, short enough to keep executions fast.
constexpr int64_t max_frames = int64_t{2} * 60 * sample_rate;
constexpr int max_ticks = 20000;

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
  for (int chunk = 0; chunk < rendered_chunks; ++chunk) render_chunk();
  int64_t frames = int64_t{2} * chunk_count * chunk_frames;
  for (int tick = 0; tick < max_ticks && frames < max_frames; ++tick) {
    song->tick_function(song);
    frames += song->tick_length;
  }
  song_free(song);
  return 0;
}
