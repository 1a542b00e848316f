#include "player/song.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "player/memory_stream.h"
#include "player/xm_loader.h"
#include "tests/player/xm_test_util.h"
#include "tools/xm_writer/xm_writer.h"

// Whatever song_free gets wrong here shows as a bad free or a leak under the sanitizers.
namespace {

XmSampleSpec sample_of(std::vector<int16_t> values) {
  XmSampleSpec sample;
  sample.values = std::move(values);
  return sample;
}

XmInstrumentSpec instrument_of(std::vector<XmSampleSpec> samples) {
  XmInstrumentSpec instrument;
  instrument.samples = std::move(samples);
  return instrument;
}

bool is_zero(const void* record, size_t size) {
  const std::vector<uint8_t> zero(size, 0);
  return memcmp(record, zero.data(), size) == 0;
}

TEST(SongFree, NullIsRefused) { EXPECT_FALSE(song_free(nullptr)); }

TEST(SongFree, SkipsAbsentArrays) {
  auto* song = static_cast<Song*>(calloc(1, sizeof(Song)));
  song->instrument_count = 3;
  song->pattern_count = 2;
  EXPECT_TRUE(song_free(song));
}

TEST(SongFree, ReleasesASongWhoseLoadFailedPartWay) {
  XmModuleSpec module;
  module.orders = {0, 2};
  module.patterns.resize(2);
  XmInstrumentSpec too_many;
  too_many.sample_count = 17;
  module.instruments = {instrument_of({sample_of({256, 512}), sample_of({768})}), too_many,
                        instrument_of({sample_of({1024})})};
  const std::vector<uint8_t> bytes = xm_write(module);

  memory_stream_install();
  const MemoryStream from{static_cast<int32_t>(bytes.size()), 0, bytes.data()};
  StreamHandle stream = memory_stream_open(&from);
  auto* song = static_cast<Song*>(calloc(1, sizeof(Song)));
  ASSERT_FALSE(xm_load(song, stream));
  memory_stream_close(stream);

  // Patterns, including the missing one the order table names, and the first instrument's
  // samples are allocated; the failing instrument and those after it own nothing.
  ASSERT_EQ(song->pattern_count, 3);
  ASSERT_NE(song->patterns[2].cells, nullptr);
  ASSERT_EQ(song->instrument_count, 3);
  ASSERT_EQ(song->instruments[0].sample_count, 2);
  EXPECT_NE(song->instruments[0].samples[0]->data, nullptr);
  EXPECT_EQ(song->instruments[1].sample_count, 0);
  EXPECT_EQ(song->instruments[2].sample_count, 0);
  EXPECT_TRUE(song_free(song));

  EXPECT_EQ(load_song(bytes), nullptr);
}

TEST(SongFree, LeavesTheSharedEmptySampleAlone) {
  XmModuleSpec module;
  module.channels = 0;
  module.orders = {0, 3};
  module.instruments = {XmInstrumentSpec{}, instrument_of({sample_of({}), sample_of({256})})};
  Song* song = load_song(module).release();
  ASSERT_NE(song, nullptr);

  const Instrument& without_samples = song->instruments[0];
  for (const Sample* slot : without_samples.samples) EXPECT_EQ(slot, &empty_sample);
  const Instrument& with_samples = song->instruments[1];
  ASSERT_EQ(with_samples.sample_count, 2);
  // A sample without values has a record but no data.
  EXPECT_NE(with_samples.samples[0], &empty_sample);
  EXPECT_EQ(with_samples.samples[0]->length, 0u);
  EXPECT_EQ(with_samples.samples[0]->data, nullptr);
  EXPECT_NE(with_samples.samples[1]->data, nullptr);
  for (int s = 2; s < max_samples; ++s) EXPECT_EQ(with_samples.samples[s], &empty_sample);
  // No channels: every pattern's cells are absent.
  ASSERT_EQ(song->pattern_count, 4);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(song->patterns[p].cells, nullptr);

  EXPECT_TRUE(song_free(song));
  EXPECT_TRUE(is_zero(&empty_sample, sizeof empty_sample));
  EXPECT_TRUE(is_zero(&empty_instrument, sizeof empty_instrument));
}

}  // namespace
