// The demo's own module, as committed in assets/: what the loader makes of it, that its
// beats fall on the picture's beats, and that it never clips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "audio/settings.h"
#include "audio/stream.h"
#include "player/effect.h"
#include "player/memory_stream.h"
#include "player/song.h"
#include "player/xm_loader.h"

namespace {

struct SongFreer {
  void operator()(Song* song) const { song_free(song); }
};
using SongPtr = std::unique_ptr<Song, SongFreer>;

std::vector<uint8_t> read_module() {
  const std::string path = std::string(DEMO_ASSETS_DIR) + "/module.xm";
  std::vector<uint8_t> bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  uint8_t block[4096];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
    bytes.insert(bytes.end(), block, block + got);
  }
  std::fclose(file);
  return bytes;
}

SongPtr load(const std::vector<uint8_t>& bytes) {
  memory_stream_install();
  const MemoryStream from{static_cast<int32_t>(bytes.size()), 0, bytes.data()};
  return SongPtr(song_create(&from));
}

// ---- The file as the format lays it out, walked here without the loader ----------------

struct FileSample {
  uint32_t length_bytes;
  uint8_t type;  // bits 0-1 loop kind, bit 4 16-bit data
};

struct FileLayout {
  bool complete = false;  // false: the walk ran past the end of the file
  std::vector<uint16_t> packed_sizes;
  std::vector<FileSample> samples;
  size_t sample_data_end = 0;  // where the last sample's data ends
};

struct ByteReader {
  const std::vector<uint8_t>& bytes;
  bool past_end = false;

  uint32_t get(size_t at, int size) {
    if (at + static_cast<size_t>(size) > bytes.size()) {
      past_end = true;
      return 0;
    }
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<size_t>(i)];
    return value;
  }
};

FileLayout walk_module(const std::vector<uint8_t>& bytes) {
  ByteReader in{bytes};
  FileLayout layout;
  size_t at = 60 + size_t{in.get(60, 4)};
  const uint32_t patterns = in.get(70, 2);
  const uint32_t instruments = in.get(72, 2);
  for (uint32_t p = 0; p < patterns && !in.past_end; ++p) {
    const auto packed = static_cast<uint16_t>(in.get(at + 7, 2));
    layout.packed_sizes.push_back(packed);
    at += in.get(at, 4) + packed;
  }
  for (uint32_t i = 0; i < instruments && !in.past_end; ++i) {
    const size_t start = at;
    const uint32_t count = in.get(start + 27, 2);
    at = start + in.get(start, 4);
    std::vector<FileSample> own;
    for (uint32_t s = 0; s < count && !in.past_end; ++s, at += 40) {
      own.push_back({in.get(at, 4), static_cast<uint8_t>(in.get(at + 14, 1))});
    }
    for (const FileSample& sample : own) at += sample.length_bytes;
    layout.samples.insert(layout.samples.end(), own.begin(), own.end());
  }
  layout.complete = !in.past_end && at <= bytes.size();
  layout.sample_data_end = at;
  return layout;
}

// Stream operations that note how far the loader read, and where it left the stream.
size_t furthest_read = 0;
size_t closed_at = 0;

int32_t noting_read(void* destination, int32_t count, StreamHandle stream) {
  const int32_t copied = memory_stream_read(destination, count, stream);
  furthest_read = std::max(furthest_read, static_cast<size_t>(memory_stream_tell(stream)));
  return copied;
}

void noting_close(StreamHandle stream) {
  closed_at = static_cast<size_t>(memory_stream_tell(stream));
  memory_stream_close(stream);
}

TEST(DemoModule, LoadsWithTheDemosStructure) {
  const std::vector<uint8_t> bytes = read_module();
  ASSERT_FALSE(bytes.empty()) << "no " DEMO_ASSETS_DIR "/module.xm";
  const SongPtr song = load(bytes);
  ASSERT_NE(song, nullptr);

  EXPECT_EQ(song->channel_count, 6);
  EXPECT_EQ(song->song_length, 11);
  EXPECT_EQ(song->restart_position, 0);
  EXPECT_EQ(song->flags, flag_linear_frequencies);
  EXPECT_EQ(song->default_speed, 6);
  EXPECT_EQ(song->default_bpm, 168);

  EXPECT_EQ(song->used_pattern_count, 9);
  EXPECT_EQ(song->pattern_count, 9);
  for (int p = 0; p < song->pattern_count; ++p) {
    SCOPED_TRACE("pattern " + std::to_string(p));
    EXPECT_EQ(song->patterns[p].row_count, 64);
    EXPECT_NE(song->patterns[p].cells, nullptr);
  }
  const std::set<int> in_order(song->order_table, song->order_table + song->song_length);
  EXPECT_EQ(in_order, (std::set<int>{0, 1, 2, 4, 5, 7, 8})) << "patterns 3 and 6 are not played";

  ASSERT_EQ(song->instrument_count, 13);
  int forward_loops = 0;
  int forward_loops_to_the_end = 0;
  int empty_samples = 0;
  for (int i = 0; i < song->instrument_count; ++i) {
    SCOPED_TRACE("instrument " + std::to_string(i + 1));
    const Instrument& instrument = song->instruments[i];
    ASSERT_EQ(instrument.sample_count, 1);
    const Sample& sample = *instrument.samples[0];
    if (sample.loop_mode == loop_forward) {
      ++forward_loops;
      if (sample.loop_start + sample.loop_length == sample.length) {
        ++forward_loops_to_the_end;
        // The loop's seam lies in the first guard value after the data.
        EXPECT_EQ(sample.data[sample.length], sample.data[sample.loop_start]);
      }
    }
    if (sample.length == 0) {
      ++empty_samples;
      EXPECT_EQ(sample.data, nullptr);
    }
  }
  EXPECT_EQ(forward_loops, 1);
  EXPECT_EQ(forward_loops_to_the_end, 1);
  EXPECT_EQ(empty_samples, 1);
}

TEST(DemoModule, HoldsEightBitSamplesAndBytesThatTheLoaderDoesNotRead) {
  const std::vector<uint8_t> bytes = read_module();
  ASSERT_FALSE(bytes.empty());
  const FileLayout layout = walk_module(bytes);
  ASSERT_TRUE(layout.complete);

  // One pattern without data, so that the loader's path for it runs on the real module.
  EXPECT_EQ(std::count(layout.packed_sizes.begin(), layout.packed_sizes.end(), 0), 1);

  furthest_read = 0;
  closed_at = 0;
  memory_stream_install();
  stream_ops.read = noting_read;
  stream_ops.close = noting_close;
  const MemoryStream from{static_cast<int32_t>(bytes.size()), 0, bytes.data()};
  const SongPtr song(song_create(&from));
  memory_stream_install();
  ASSERT_NE(song, nullptr);

  ASSERT_EQ(layout.samples.size(), 13u);
  for (int i = 0; i < 13; ++i) {
    SCOPED_TRACE("instrument " + std::to_string(i + 1));
    EXPECT_EQ(layout.samples[i].type & 0x10, 0) << "16-bit data";
    // 8-bit data: one byte a value.
    EXPECT_EQ(layout.samples[i].length_bytes, song->instruments[i].samples[0]->length);
  }
  EXPECT_LT(layout.sample_data_end, bytes.size()) << "nothing follows the sample data";
  // The loader leaves the stream exactly where the sample data ends and reads nothing beyond
  // (its last read may end earlier: the last sample has no data, and its name is skipped).
  EXPECT_EQ(closed_at, layout.sample_data_end);
  EXPECT_LE(furthest_read, layout.sample_data_end);
}

// ---- Rendering -----------------------------------------------------------------------

// The song time at every row tick, in order, and which row that tick started.
struct RowStart {
  int32_t song_time_ms;
  int32_t order;
  int32_t row;
};

TickFunction song_tick = nullptr;
std::vector<RowStart>* row_starts = nullptr;

void recording_tick(Song* song) {
  const bool row_tick = song->playback.tick_counter == 0;
  const int32_t time = song->playback.song_time_ms;
  song_tick(song);
  if (row_tick)
    row_starts->push_back({time, song->playback.current_order, song->playback.current_row});
}

TEST(DemoModule, EveryBeatOfThePictureStartsAMusicalBeatWithin20Ms) {
  // The picture's beat b starts at song time b x 1000/3 ms, for b = 0 .. 173 (the demo ends
  // at the start of beat 174); the music's beat b starts on row 4b.
  constexpr int beats = 174;
  constexpr int rows_per_beat = 4;
  const std::vector<uint8_t> bytes = read_module();
  ASSERT_FALSE(bytes.empty());
  const SongPtr song = load(bytes);
  ASSERT_NE(song, nullptr);

  std::vector<RowStart> starts;
  row_starts = &starts;
  song_tick = song->tick_function;
  song->tick_function = recording_tick;
  ASSERT_TRUE(audio_start_offline(song.get()));
  while (starts.size() < static_cast<size_t>(beats * rows_per_beat)) render_chunk();
  audio_stop();

  double worst = 0.0;
  for (int beat = 0; beat < beats; ++beat) {
    SCOPED_TRACE("beat " + std::to_string(beat));
    const RowStart& start = starts[static_cast<size_t>(beat * rows_per_beat)];
    // Straight through the order, 64 rows a position: no jumps, breaks or loops.
    ASSERT_EQ(start.order, beat * rows_per_beat / 64);
    ASSERT_EQ(start.row, beat * rows_per_beat % 64);
    const double deviation = start.song_time_ms - beat * 1000.0 / 3.0;
    EXPECT_LE(std::abs(deviation), 20.0) << "music at " << start.song_time_ms << " ms";
    worst = std::max(worst, std::abs(deviation));
  }
  RecordProperty("worst_beat_deviation_ms", std::to_string(worst));
}

TEST(DemoModule, SixtySecondsOfItNeverClipAndAreClearlyAudible) {
  const std::vector<uint8_t> bytes = read_module();
  ASSERT_FALSE(bytes.empty());
  const SongPtr song = load(bytes);
  ASSERT_NE(song, nullptr);
  ASSERT_TRUE(audio_start_offline(song.get()));

  constexpr int64_t frames = 60 * 44100;
  int64_t clipped = 0;
  float peak = 0.0f;
  // The first chunk_count chunks are rendered by the start; each later one is rendered into
  // the chunk just looked at.
  for (int64_t chunk = 0; chunk * chunk_frames < frames; ++chunk) {
    if (chunk >= chunk_count) render_chunk();
    const float* mix = mix_buffer + (chunk % chunk_count) * chunk_frames * 2;
    for (int i = 0; i < chunk_frames * 2; ++i) {
      // What the conversion to 16 bits would have to clamp.
      if (mix[i] >= 32767.5f || mix[i] < -32768.5f) ++clipped;
      peak = std::max(peak, std::abs(mix[i]));
    }
  }
  audio_stop();
  EXPECT_EQ(clipped, 0);
  EXPECT_GT(peak, 32768.0f / 4) << "quieter than -12 dBFS";
  RecordProperty("peak", std::to_string(peak));
}

}  // namespace

// The player's K effect changed how it plays; the demo's song has none, so its sound stays
// exactly as it was made.
TEST(DemoModule, UsesNoKeyOffEffect) {
  const SongPtr song = load(read_module());
  ASSERT_NE(song, nullptr);
  int k_cells = 0;
  for (int p = 0; p < song->pattern_count; ++p) {
    const Pattern& pattern = song->patterns[p];
    for (int i = 0; i < pattern.row_count * song->channel_count; ++i) {
      k_cells += pattern.cells != nullptr && pattern.cells[i].effect == effect_key_off ? 1 : 0;
    }
  }
  EXPECT_EQ(k_cells, 0);
}
