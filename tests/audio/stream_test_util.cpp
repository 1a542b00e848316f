#include "tests/audio/stream_test_util.h"

#include "audio/settings.h"
#include "audio/stream.h"
#include "player/memory_stream.h"
#include "player/xm_loader.h"

XmModuleSpec sounding_module() {
  XmModuleSpec module_spec;
  module_spec.channels = 2;
  module_spec.speed = 3;
  module_spec.bpm = 125;
  module_spec.orders = {0, 1};
  module_spec.patterns.resize(2);
  for (int p = 0; p < 2; ++p) {
    module_spec.patterns[p].rows = 32;
    for (int row = 0; row < 32; row += 2) {
      PatternCell& lead = xm_cell(module_spec.patterns[p], module_spec.channels, row, 0);
      lead.note = static_cast<uint8_t>(40 + (row + 7 * p) % 24);
      lead.instrument = 1;
    }
    for (int row = 0; row < 32; row += 3) {
      PatternCell& bass = xm_cell(module_spec.patterns[p], module_spec.channels, row, 1);
      bass.note = static_cast<uint8_t>(25 + (row * 5 + p) % 12);
      bass.instrument = 1;
    }
  }
  XmSampleSpec saw;
  saw.sixteen_bit = true;
  for (int i = 0; i < 100; ++i) saw.values.push_back(static_cast<int16_t>(i * 600 - 30000));
  saw.loop_type = 1;
  saw.loop_start = 0;
  saw.loop_length = 100;
  XmInstrumentSpec instrument;
  instrument.samples.push_back(saw);
  module_spec.instruments.push_back(instrument);
  return module_spec;
}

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
