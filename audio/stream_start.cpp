// Where playback begins in the song, as the stream's start reads it.
#include "audio/stream_start.h"

#include "audio/stream.h"
#include "audio/stream_device.h"
#include "player/song.h"

int32_t stream_start_order = 0;
const OrderStart* stream_start_table = nullptr;

static int32_t stream_start_time_ms = 0;

void stream_set_start(int32_t order, const OrderStart* table) {
  stream_start_order = order;
  stream_start_table = table;
}

void stream_set_start_time(int32_t song_time_ms) { stream_start_time_ms = song_time_ms; }

void stream_skip_to_start_time() {
  Song* song = playing_song;
  if (song == nullptr || stream_start_time_ms <= 0) return;
  // Each chunk adds at least 17 ms (a tick lasts 432 frames or more, so a chunk has at most
  // three runs, each short of its last millisecond): the bound only guards the loop.
  const int32_t most = stream_start_time_ms / 10 + 1;
  for (int32_t n = 0; song->playback.song_time_ms < stream_start_time_ms && n < most; ++n) {
    render_chunk();
  }
  write_chunk.store(0);
}
