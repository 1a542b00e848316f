// Loads and plays every real XM module found under a directory (scripts/fetch-corpus
// fills it at test time): the Song must agree with the file's own header and layout,
// read here without the loader, and ten minutes of playback must stay in bounds.
//   player_corpus_test DIR [gtest flags]
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "player/channel.h"
#include "player/memory_stream.h"
#include "player/module_format.h"
#include "player/sample_rate.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "player/xm_loader.h"
#include "tests/corpus_modules.h"

namespace {

namespace fs = std::filesystem;

const char* corpus_dir = nullptr;

const std::vector<CorpusModule>& corpus() {
  static const std::vector<CorpusModule> modules =
      corpus_dir == nullptr ? std::vector<CorpusModule>{} : corpus_modules(corpus_dir);
  return modules;
}

// Little-endian reads that fail instead of running past the file.
struct Reader {
  const std::vector<uint8_t>& bytes;
  bool ok = true;

  uint32_t le(size_t offset, int width) {
    if (offset + width > bytes.size()) {
      ok = false;
      return 0;
    }
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[offset + i];
    return value;
  }
  uint8_t u8(size_t offset) { return static_cast<uint8_t>(le(offset, 1)); }
  uint16_t u16(size_t offset) { return static_cast<uint16_t>(le(offset, 2)); }
  uint32_t u32(size_t offset) { return le(offset, 4); }
};

struct FileSample {
  uint32_t byte_length;
  uint32_t loop_start;   // bytes
  uint32_t loop_length;  // bytes
  uint8_t type;
  size_t data_offset;
};

struct FileInstrument {
  int sample_count;
  std::vector<FileSample> samples;
};

// What the file itself says, walked by the stored sizes rather than by decoding cells.
struct FileLayout {
  uint16_t song_length, restart_position, channels, patterns, instruments, flags, speed, bpm;
  uint8_t order_table[256];
  std::vector<int> pattern_rows;
  std::vector<FileInstrument> instrument_list;
  size_t end;  // offset after the last sample's data
};

bool read_layout(const std::vector<uint8_t>& bytes, FileLayout& file) {
  Reader r{bytes};
  if (bytes.size() < 336 || memcmp(bytes.data(), xm_signature, xm_signature_size) != 0)
    return false;
  const uint32_t header_size = r.u32(60);
  file.song_length = r.u16(64);
  file.restart_position = r.u16(66);
  file.channels = r.u16(68);
  file.patterns = r.u16(70);
  file.instruments = r.u16(72);
  file.flags = r.u16(74);
  file.speed = r.u16(76);
  file.bpm = r.u16(78);
  memcpy(file.order_table, bytes.data() + 80, 256);

  size_t at = 60 + size_t{header_size};
  for (int p = 0; p < file.patterns && r.ok; ++p) {
    const uint32_t pattern_header = r.u32(at);
    file.pattern_rows.push_back(r.u16(at + 5));
    at += pattern_header + r.u16(at + 7);
  }
  for (int i = 0; i < file.instruments && r.ok; ++i) {
    const size_t start = at;
    const uint32_t instrument_header = r.u32(start);
    FileInstrument instrument{r.u16(start + 27), {}};
    at = start + instrument_header;
    for (int s = 0; s < instrument.sample_count && r.ok; ++s, at += 40) {
      instrument.samples.push_back({r.u32(at), r.u32(at + 4), r.u32(at + 8), r.u8(at + 14), 0});
    }
    for (FileSample& sample : instrument.samples) {
      sample.data_offset = at;
      at += sample.byte_length;
    }
    file.instrument_list.push_back(std::move(instrument));
  }
  file.end = at;
  return r.ok && at <= bytes.size();
}

struct SongDeleter {
  void operator()(Song* song) const { song_free(song); }
};
using SongPtr = std::unique_ptr<Song, SongDeleter>;

SongPtr create(const CorpusModule& module) {
  memory_stream_install();
  const MemoryStream source{static_cast<int32_t>(module.bytes.size()), 0, module.bytes.data()};
  return SongPtr(song_create(&source));
}

// The sample as the loader must hand it over: 16-bit values, delta-decoded.
std::vector<int16_t> decoded_values(const std::vector<uint8_t>& bytes, const FileSample& sample) {
  const bool wide = (sample.type & 0x10) != 0;
  const uint8_t* data = bytes.data() + sample.data_offset;
  std::vector<int16_t> values(wide ? sample.byte_length / 2 : sample.byte_length);
  uint16_t sum = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const uint16_t delta = wide ? static_cast<uint16_t>(data[2 * i] | data[2 * i + 1] << 8)
                                : static_cast<uint16_t>(data[i] << 8);
    sum = static_cast<uint16_t>(sum + delta);
    values[i] = static_cast<int16_t>(sum);
  }
  return values;
}

void expect_sample(const std::vector<uint8_t>& bytes, const FileSample& file,
                   const Sample& sample) {
  const bool wide = (file.type & 0x10) != 0;
  const int shift = wide ? 1 : 0;
  uint8_t loop_mode = loop_none;
  if (file.type & 1) loop_mode = loop_forward;
  if (file.type & 2) loop_mode = loop_pingpong;
  uint32_t loop_start = file.loop_start >> shift;
  uint32_t loop_length = file.loop_length >> shift;
  const uint32_t length = file.byte_length >> shift;
  if (loop_mode == loop_none || loop_length == 0) {
    loop_mode = loop_none;
    loop_start = 0;
    loop_length = length;
  }
  EXPECT_EQ(sample.length, length);
  EXPECT_EQ(sample.loop_mode, loop_mode);
  EXPECT_EQ(sample.loop_start, loop_start);
  EXPECT_EQ(sample.loop_length, loop_length);
  if (length == 0) {
    EXPECT_EQ(sample.data, nullptr);
    return;
  }
  EXPECT_EQ(sample.bits, 16);
  ASSERT_NE(sample.data, nullptr);
  // The values, then the eight guard entries: zero but for the loop seam. A loop that
  // ends before the sample does puts its seam over a value of the sample itself.
  std::vector<int16_t> expected = decoded_values(bytes, file);
  expected.resize(length + 8);
  const uint32_t seam = loop_start + loop_length;
  if (loop_mode == loop_forward) expected[seam] = expected[loop_start];
  if (loop_mode == loop_pingpong) expected[seam] = expected[seam - 1];
  const auto mismatch = std::mismatch(expected.begin(), expected.end(), sample.data);
  EXPECT_EQ(mismatch.first, expected.end())
      << "first wrong value at index " << (mismatch.first - expected.begin()) << " of " << length
      << ": " << *mismatch.first << " expected, " << *mismatch.second << " loaded";
}

TEST(PlayerCorpus, ModulesLoadAsTheirFilesSay) {
  ASSERT_FALSE(corpus().empty()) << "no XM files under " << (corpus_dir ? corpus_dir : "(none)");
  for (const CorpusModule& module : corpus()) {
    SCOPED_TRACE(module.name);
    FileLayout file{};
    ASSERT_TRUE(read_layout(module.bytes, file)) << "not a complete XM file";
    const SongPtr song = create(module);
    ASSERT_NE(song, nullptr);

    EXPECT_EQ(song->channel_count, file.channels);
    EXPECT_EQ(song->song_length, file.song_length);
    EXPECT_EQ(song->restart_position, file.restart_position);
    EXPECT_EQ(song->instrument_count, file.instruments);
    EXPECT_EQ(song->flags, file.flags);
    EXPECT_EQ(song->default_speed, file.speed);
    EXPECT_EQ(song->default_bpm, file.bpm);
    EXPECT_TRUE(std::equal(std::begin(file.order_table), std::end(file.order_table),
                           std::begin(song->order_table)));
    ASSERT_GT(file.song_length, 0);
    const int used = 1 + *std::max_element(file.order_table, file.order_table + file.song_length);
    EXPECT_EQ(song->used_pattern_count, used);
    // Every pattern of the file, and an empty one for each the order names beyond them.
    ASSERT_EQ(song->pattern_count, std::max<int>(file.patterns, used));

    for (int p = 0; p < song->pattern_count; ++p) {
      SCOPED_TRACE("pattern " + std::to_string(p));
      EXPECT_EQ(song->patterns[p].row_count, p < file.patterns ? file.pattern_rows[p] : 64);
      EXPECT_NE(song->patterns[p].cells, nullptr);
    }
    for (int i = 0; i < file.instruments; ++i) {
      SCOPED_TRACE("instrument " + std::to_string(i + 1));
      const FileInstrument& expected = file.instrument_list[i];
      const Instrument& instrument = song->instruments[i];
      ASSERT_EQ(instrument.sample_count, expected.sample_count);
      for (int s = 0; s < max_samples; ++s) {
        SCOPED_TRACE("sample " + std::to_string(s));
        ASSERT_NE(instrument.samples[s], nullptr);
        if (s < expected.sample_count) {
          expect_sample(module.bytes, expected.samples[s], *instrument.samples[s]);
        } else {
          EXPECT_EQ(instrument.samples[s], &empty_sample);
        }
      }
    }
  }
}

TEST(PlayerCorpus, ModulesPlayTenMinutes) {
  ASSERT_FALSE(corpus().empty()) << "no XM files under " << (corpus_dir ? corpus_dir : "(none)");
  constexpr int64_t ten_minutes = int64_t{10} * 60 * sample_rate;
  // BPM 32 .. 255 at 44,100 Hz.
  constexpr int32_t shortest_tick = 432;
  constexpr int32_t longest_tick = 3445;
  for (const CorpusModule& module : corpus()) {
    SCOPED_TRACE(module.name);
    const SongPtr song = create(module);
    ASSERT_NE(song, nullptr);
    channels_reset(song->channel_count);
    song_start_playback(song.get());

    int64_t frames = 0;
    int64_t ticks = 0;
    bool in_bounds = true;
    while (frames < ten_minutes && in_bounds) {
      song->tick_function(song.get());
      ++ticks;
      frames += song->playback.tick_length;
      const bool order_ok =
          song->playback.current_order >= 0 && song->playback.current_order < song->song_length;
      in_bounds =
          order_ok && song->order_table[song->playback.current_order] < song->pattern_count &&
          song->playback.current_row >= 0 &&
          song->playback.current_row <
              song->patterns[song->order_table[song->playback.current_order]].row_count &&
          song->playback.tick_length >= shortest_tick && song->playback.tick_length <= longest_tick;
    }
    EXPECT_TRUE(in_bounds) << "after tick " << ticks << ": order " << song->playback.current_order
                           << " row " << song->playback.current_row << " tick_length "
                           << song->playback.tick_length;
    EXPECT_GE(frames, ten_minutes);
    printf("%-48s channels %2d patterns %3d instruments %3d ticks %6lld\n", module.name.c_str(),
           song->channel_count, song->pattern_count, song->instrument_count,
           static_cast<long long>(ticks));
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    fprintf(stderr, "usage: %s DIR [gtest flags]\n", argv[0]);
    return 2;
  }
  corpus_dir = argv[1];
  return RUN_ALL_TESTS();
}
