#include "tests/e2e/chunk_times.h"

#include "assets/assets.h"
#include "audio/settings.h"
#include "audio/stream.h"
#include "player/memory_stream.h"
#include "player/song.h"
#include "player/xm_loader.h"

std::vector<int32_t> chunk_end_times(int32_t count) {
  std::vector<int32_t> times;
  memory_stream_install();
  const MemoryStream module{module_xm_length, 0, module_xm};
  Song* song = song_create(&module);
  if (song != nullptr && audio_start_offline(song)) {
    for (int32_t n = 0; n < count; ++n) {
      if (n >= chunk_count) render_chunk();
      times.push_back(position_entry_load(position_table[n % chunk_count]));
    }
    audio_stop();
  }
  song_free(song);
  return times;
}
