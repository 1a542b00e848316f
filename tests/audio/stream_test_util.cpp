#include "tests/audio/stream_test_util.h"

#include "audio/settings.h"
#include "audio/stream.h"
#include "player/memory_stream.h"
#include "player/xm_loader.h"

XmModuleSpec sounding_module() { return xm_saw_and_bass_module(2, 32); }

SongPtr load_song(const XmModuleSpec& module_spec) {
  const std::vector<uint8_t> bytes = xm_write(module_spec);
  memory_stream_install();
  const MemoryStream source{static_cast<int32_t>(bytes.size()), 0, bytes.data()};
  return SongPtr(song_create(&source));
}

std::vector<int16_t> chunk_pcm(int32_t chunk) {
  const size_t values = static_cast<size_t>(chunk_frames) * 2;
  const int16_t* first = pcm_buffer + static_cast<size_t>(chunk) * values;
  return std::vector<int16_t>(first, first + values);
}

std::vector<Stretch> reference_stretches(Song* song, int count) {
  std::vector<Stretch> stretches;
  if (!audio_start_offline(song)) return stretches;
  for (int s = 0; s < count; ++s) {
    if (s >= chunk_count) render_chunk();
    const int32_t chunk = s % chunk_count;
    stretches.push_back({chunk_pcm(chunk), position_entry_load(position_table[chunk])});
  }
  audio_stop();
  return stretches;
}

StretchMap stretch_map_start() {
  StretchMap map{std::vector<int>(chunk_count), chunk_count, 0};
  for (int k = 0; k < chunk_count; ++k) map.stretch_of[k] = k;
  return map;
}

void stretch_map_advance(StretchMap& map, int32_t playing) {
  while (map.playing != playing) {
    map.stretch_of[map.playing] = map.next_stretch++;
    map.playing = map.playing + 1 == chunk_count ? 0 : map.playing + 1;
  }
}

::testing::AssertionResult chunks_hold(const StretchMap& map,
                                       const std::vector<Stretch>& reference) {
  for (int k = 0; k < chunk_count; ++k) {
    const Stretch& expected = reference[static_cast<size_t>(map.stretch_of[k])];
    if (position_entry_load(position_table[k]) != expected.time_ms) {
      return ::testing::AssertionFailure()
             << "chunk " << k << " has the entry " << position_entry_load(position_table[k])
             << ", not " << expected.time_ms;
    }
    if (chunk_pcm(k) != expected.pcm) {
      return ::testing::AssertionFailure()
             << "chunk " << k << " does not hold stretch " << map.stretch_of[k];
    }
  }
  const int32_t heard = reference[static_cast<size_t>(map.stretch_of[map.playing])].time_ms;
  if (position_entry_load(position_table[playing_chunk.load()]) != heard) {
    return ::testing::AssertionFailure() << "the picture reads chunk " << playing_chunk.load()
                                         << ", not the end of the chunk heard (" << heard << ")";
  }
  return ::testing::AssertionSuccess();
}
