/*
 * Claims chunks by publishing their byte range in wave_buffer_writing and checking it against
 * wave_buffer_reading. There is one such range, so a claim must be released before the next is
 * made.
 */
#include "audio/chunk_claim.h"

#include "audio/device.h"
#include "audio/settings.h"
#include "audio/stream.h"

int32_t chunk_after(int32_t k) { return k + 1 == chunk_count ? 0 : k + 1; }
int32_t chunk_before(int32_t k) { return k == 0 ? chunk_count - 1 : k - 1; }

static uint32_t chunk_bytes() { return static_cast<uint32_t>(chunk_frames) * pcm_frame_bytes; }

static uint64_t chunk_range(int32_t k) {
  const uint32_t begin = static_cast<uint32_t>(k) * chunk_bytes();
  return wave_range(begin, begin + chunk_bytes());
}

bool chunk_claim(int32_t k) {
  const uint64_t mine = chunk_range(k);
  // Stored before the load: checking first would let the device start on the chunk in between.
  wave_buffer_writing.store(mine);
  if (!wave_ranges_overlap(wave_buffer_reading.load(), mine)) return true;
  wave_buffer_writing.store(0);
  return false;
}

int32_t chunk_claim_rewrite(int32_t playing) {
  for (;;) {
    const uint64_t seen = wave_buffer_reading.load();
    // The range's end is exclusive, hence the - 1: with 4096-byte chunks, a run ending at 8192
    // lies in chunk 1, so the rewrite starts at 2.
    const int32_t first =
        seen == 0 ? chunk_after(chunk_after(playing))
                  : chunk_after(static_cast<int32_t>((wave_range_end(seen) - 1) / chunk_bytes()));
    wave_buffer_writing.store(chunk_range(first));
    if (wave_buffer_reading.load() == seen) return first;
    wave_buffer_writing.store(0);
  }
}

void chunk_release() { wave_buffer_writing.store(0); }
