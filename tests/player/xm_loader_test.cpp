#include "player/xm_loader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "player/channel.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "tests/player/xm_test_util.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

// 60 bytes before the header size field, plus the 276 header bytes the writer puts there.
constexpr size_t first_pattern_offset = 336;

// 8-bit sample values: the writer keeps only the upper byte.
std::vector<int16_t> values8(std::initializer_list<int> bytes) {
  std::vector<int16_t> values;
  for (int byte : bytes) values.push_back(static_cast<int16_t>(byte * 256));
  return values;
}

XmSampleSpec sample8(std::vector<int16_t> values, uint8_t loop_type = 0, uint32_t loop_start = 0,
                     uint32_t loop_length = 0) {
  XmSampleSpec sample;
  sample.values = std::move(values);
  sample.loop_type = loop_type;
  sample.loop_start = loop_start;
  sample.loop_length = loop_length;
  return sample;
}

XmSampleSpec sample16(std::vector<int16_t> values, uint8_t loop_type = 0, uint32_t loop_start = 0,
                      uint32_t loop_length = 0) {
  XmSampleSpec sample = sample8(std::move(values), loop_type, loop_start, loop_length);
  sample.sixteen_bit = true;
  return sample;
}

XmInstrumentSpec instrument_of(std::vector<XmSampleSpec> samples) {
  XmInstrumentSpec instrument;
  instrument.samples = std::move(samples);
  return instrument;
}

std::array<int, 5> fields(const PatternCell& cell) {
  return {cell.note, cell.instrument, cell.volume, cell.effect, cell.effect_param};
}

const PatternCell& cell_at(const Song& song, int pattern, int row, int channel) {
  return song.patterns[pattern].cells[row * song.channel_count + channel];
}

std::vector<int16_t> sample_values(const Sample& sample) {
  if (sample.data == nullptr) return {};
  return {sample.data, sample.data + sample.length};
}

// The values and the eight guard entries after them.
std::vector<int16_t> sample_entries(const Sample& sample) {
  if (sample.data == nullptr) return {};
  return {sample.data, sample.data + sample.length + 8};
}

std::vector<int16_t> padded(std::vector<int16_t> entries, size_t size) {
  entries.resize(size, 0);
  return entries;
}

std::string broken_sample_invariant(const Sample& sample) {
  // Only samples with values are converted.
  if (sample.length > 0 && sample.bits != 16) return "bits";
  if (sample.loop_mode != loop_none && sample.loop_mode != loop_forward &&
      sample.loop_mode != loop_pingpong) {
    return "loop_mode";
  }
  if ((sample.data != nullptr) != (sample.length > 0)) return "data";
  if (uint64_t{sample.loop_start} + sample.loop_length > sample.length) return "loop past the end";
  if (sample.loop_length == 0 && sample.length != 0) return "empty loop";
  if (sample.loop_mode == loop_none &&
      (sample.loop_start != 0 || sample.loop_length != sample.length)) {
    return "no-loop fields";
  }
  if (sample.data == nullptr) return "";
  const uint32_t seam = sample.loop_start + sample.loop_length;
  for (uint32_t i = sample.length; i < sample.length + 8; ++i) {
    if (i == seam && sample.loop_mode != loop_none) continue;
    if (sample.data[i] != 0) return "guard entry " + std::to_string(i);
  }
  if (sample.loop_mode == loop_forward && sample.data[seam] != sample.data[sample.loop_start]) {
    return "forward seam";
  }
  if (sample.loop_mode == loop_pingpong && sample.data[seam] != sample.data[seam - 1]) {
    return "ping-pong seam";
  }
  return "";
}

std::string broken_envelope_invariant(uint8_t points, uint8_t flags, uint8_t loop_start,
                                      uint8_t loop_end) {
  if (points > max_envelope_points) return "point count";
  if (points == 0 && flags != 0) return "flags without points";
  if ((flags & envelope_loop) && (loop_start >= points || loop_end >= points)) return "loop";
  return "";
}

// The first invariant of a loaded Song that does not hold, or "" when all hold.
std::string broken_invariant(const Song& song) {
  if (song.song_length < 1 || song.song_length > 256) return "song_length";
  if (song.restart_position < 0 || song.restart_position >= song.song_length) return "restart";
  if (song.channel_count < 0 || song.channel_count > max_channels) return "channel_count";
  if (song.instrument_count < 0 || song.instrument_count > 128) return "instrument_count";
  if (song.patterns == nullptr) return "patterns";
  if (song.pattern_count < song.used_pattern_count || song.pattern_count > 256) {
    return "pattern_count";
  }
  for (int i = 0; i < song.song_length; ++i) {
    if (song.order_table[i] >= song.used_pattern_count) return "order " + std::to_string(i);
  }
  for (int p = 0; p < song.pattern_count; ++p) {
    const Pattern& pattern = song.patterns[p];
    const std::string where = "pattern " + std::to_string(p);
    if (pattern.row_count < 1 || pattern.row_count > 256) return where + " row_count";
    if (song.channel_count > 0 && pattern.cells == nullptr) return where + " cells";
    for (int i = 0; pattern.cells != nullptr && i < pattern.row_count * song.channel_count; ++i) {
      if (pattern.cells[i].instrument > 128) return where + " instrument";
    }
  }
  if (song.instrument_count > 0 && song.instruments == nullptr) return "instruments";
  for (int i = 0; i < song.instrument_count; ++i) {
    const Instrument& instrument = song.instruments[i];
    const std::string where = "instrument " + std::to_string(i);
    if (instrument.sample_count < 0 || instrument.sample_count > max_samples) {
      return where + " sample_count";
    }
    const std::string volume =
        broken_envelope_invariant(instrument.volume_point_count, instrument.volume_envelope_flags,
                                  instrument.volume_loop_start, instrument.volume_loop_end);
    if (!volume.empty()) return where + " volume envelope " + volume;
    const std::string panning =
        broken_envelope_invariant(instrument.panning_point_count, instrument.panning_envelope_flags,
                                  instrument.panning_loop_start, instrument.panning_loop_end);
    if (!panning.empty()) return where + " panning envelope " + panning;
    for (int s = 0; s < max_samples; ++s) {
      const Sample* sample = instrument.samples[s];
      const std::string slot = where + " slot " + std::to_string(s);
      if (sample == nullptr) return slot + " null";
      if ((s < instrument.sample_count) != (sample != &empty_sample)) return slot + " owner";
      const std::string broken =
          s < instrument.sample_count ? broken_sample_invariant(*sample) : "";
      if (!broken.empty()) return slot + " " + broken;
    }
  }
  if (empty_sample.data != nullptr || empty_sample.length != 0) return "empty_sample written";
  return "";
}

// Stream operations that record what the loader does on top of the memory stream.
struct StreamLog {
  std::vector<std::pair<int32_t, int32_t>> reads;  // [begin, end) of every read
  int opens = 0;
  int closes = 0;
  bool other_whence = false;
  bool fail_open = false;
};

StreamLog* stream_log = nullptr;

StreamHandle logged_open(const void* stream_template) {
  ++stream_log->opens;
  return stream_log->fail_open ? nullptr : memory_stream_open(stream_template);
}

void logged_close(StreamHandle stream) {
  ++stream_log->closes;
  memory_stream_close(stream);
}

int32_t logged_read(void* destination, int32_t count, StreamHandle stream) {
  const int32_t begin = memory_stream_tell(stream);
  const int32_t copied = memory_stream_read(destination, count, stream);
  stream_log->reads.emplace_back(begin, begin + copied);
  return copied;
}

StreamHandle logged_seek(StreamHandle stream, int32_t offset, uint8_t whence) {
  if (whence != seek_set && whence != seek_cur) stream_log->other_whence = true;
  return memory_stream_seek(stream, offset, whence);
}

SongPtr load_logged(const std::vector<uint8_t>& bytes, StreamLog& log) {
  stream_log = &log;
  stream_ops = StreamOps{logged_open, logged_close, logged_read, logged_seek, memory_stream_tell};
  const MemoryStream from{static_cast<int32_t>(bytes.size()), 0, bytes.data()};
  SongPtr song(song_create(&from));
  memory_stream_install();
  stream_log = nullptr;
  return song;
}

bool read_any_of(const StreamLog& log, size_t begin, size_t end) {
  for (const auto& [from, to] : log.reads) {
    if (from<to&& static_cast<size_t>(from) < end&& static_cast<size_t>(to)> begin) {
      return true;
    }
  }
  return false;
}

// Where the instruments start: the size of the same module without them.
size_t instruments_offset(XmModuleSpec module) {
  module.instruments.clear();
  module.trailing.clear();
  return xm_write(module).size();
}

TEST(XmLoader, ReadsTheModuleHeader) {
  XmModuleSpec module;
  module.channels = 5;
  module.orders.resize(256);
  for (int i = 0; i < 256; ++i) module.orders[i] = static_cast<uint8_t>(i);
  module.orders[0] = 2;
  module.orders[1] = 0;
  module.orders[2] = 1;
  module.song_length = 3;
  module.restart_position = 2;
  module.flags = 0x8001;
  module.speed = 7;
  module.bpm = 132;
  module.patterns.resize(3);
  module.patterns[0].rows = 8;
  module.patterns[1].rows = 16;
  module.instruments.resize(2);

  SongPtr song = load_song(module);
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->song_length, 3);
  EXPECT_EQ(song->restart_position, 2);
  EXPECT_EQ(song->channel_count, 5);
  EXPECT_EQ(song->instrument_count, 2);
  EXPECT_EQ(song->flags, 0x8001);
  EXPECT_EQ(song->default_speed, 7);
  EXPECT_EQ(song->default_bpm, 132);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(song->order_table[i], module.orders[i]) << i;
  EXPECT_EQ(song->used_pattern_count, 3);
  EXPECT_EQ(song->pattern_count, 3);
  EXPECT_EQ(song->patterns[0].row_count, 8);
  EXPECT_EQ(song->patterns[1].row_count, 16);
  EXPECT_EQ(song->patterns[2].row_count, 64);
  EXPECT_EQ(song->tick_function, &tick_driver);
  EXPECT_EQ(song->initial_global_volume, 64);

  const std::pair<const char*, int32_t> playback[] = {
      {"tick_frames_left", song->playback.tick_frames_left},
      {"tick_length", song->playback.tick_length},
      {"global_volume", song->playback.global_volume},
      {"global_volume_slide_param", song->playback.global_volume_slide_param},
      {"tick_counter", song->playback.tick_counter},
      {"speed", song->playback.speed},
      {"bpm", song->playback.bpm},
      {"current_row", song->playback.current_row},
      {"current_order", song->playback.current_order},
      {"pattern_delay", song->playback.pattern_delay},
      {"next_row", song->playback.next_row},
      {"next_order", song->playback.next_order},
      {"song_time_ms", song->playback.song_time_ms},
  };
  for (const auto& [name, value] : playback) EXPECT_EQ(value, 0) << name;
  EXPECT_EQ(broken_invariant(*song), "");
}

TEST(XmLoader, CountsOnlyTheOrderEntriesInUse) {
  struct Case {
    const char* name;
    std::vector<uint8_t> orders;
    std::optional<uint16_t> song_length;
    int file_patterns;
    int16_t length;
    int32_t used;
    int32_t count;
  };
  const Case cases[] = {
      {"every pattern in the file", {0, 1, 2}, {}, 3, 3, 3, 3},
      {"file holds unused patterns", {0}, {}, 4, 1, 1, 4},
      {"order names patterns past the file", {0, 5, 1}, {}, 2, 3, 6, 6},
      {"entries past the song length", {1, 0, 200, 250}, 2, 2, 2, 2, 2},
      {"song length 0 uses the first entry", {3, 200}, 0, 1, 1, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XmModuleSpec module;
    module.channels = 2;
    module.orders = c.orders;
    module.song_length = c.song_length;
    for (int p = 0; p < c.file_patterns; ++p) {
      XmPatternSpec pattern;
      pattern.rows = 8;
      xm_cell(pattern, 2, 0, 0).note = static_cast<uint8_t>(p + 1);
      module.patterns.push_back(pattern);
    }
    SongPtr song = load_song(module);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->song_length, c.length);
    EXPECT_EQ(song->used_pattern_count, c.used);
    EXPECT_EQ(song->pattern_count, c.count);
    for (size_t i = 0; i < 256; ++i) {
      EXPECT_EQ(song->order_table[i], i < c.orders.size() ? c.orders[i] : 0) << i;
    }
    for (int p = 0; p < song->pattern_count; ++p) {
      SCOPED_TRACE(testing::Message() << "pattern " << p);
      const Pattern& pattern = song->patterns[p];
      ASSERT_NE(pattern.cells, nullptr);
      if (p < c.file_patterns) {
        EXPECT_EQ(pattern.row_count, 8);
        EXPECT_EQ(pattern.cells[0].note, p + 1);
      } else {
        // Named by the order table but not in the file: 64 empty rows.
        EXPECT_EQ(pattern.row_count, 64);
        for (int i = 0; i < 64 * 2; ++i) EXPECT_EQ(fields(pattern.cells[i]), fields({})) << i;
      }
    }
    EXPECT_EQ(broken_invariant(*song), "");
  }
}

TEST(XmLoader, DecodesPackedAndPlainCells) {
  const PatternCell written[3][3] = {
      {{1, 1, 0x10, 0, 0}, {0, 0, 0, 0x0F, 0x7F}, {96, 128, 0x40, 0x0C, 0x20}},
      {{255, 0, 0, 0, 0}, {97, 3, 0x20, 0, 0}, {5, 129, 0, 0x01, 0}},
      {{0, 0, 0, 0, 0}, {0, 200, 0, 0, 0}, {0, 0, 0, 0, 0x01}},
  };
  // Note 97 is key-off (255); instruments above 128 are none.
  const PatternCell expected[3][3] = {
      {{1, 1, 0x10, 0, 0}, {0, 0, 0, 0x0F, 0x7F}, {96, 128, 0x40, 0x0C, 0x20}},
      {{255, 0, 0, 0, 0}, {255, 3, 0x20, 0, 0}, {5, 0, 0, 0x01, 0}},
      {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0x01}},
  };
  for (bool packed : {true, false}) {
    SCOPED_TRACE(packed ? "packed" : "plain");
    XmModuleSpec module;
    module.channels = 3;
    module.orders = {0, 1};
    XmPatternSpec first;
    first.rows = 3;
    first.packed = packed;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) xm_cell(first, 3, r, c) = written[r][c];
    }
    XmPatternSpec second;
    second.rows = 1;
    second.packed = packed;
    xm_cell(second, 3, 0, 2) = {12, 3, 0, 0, 0};
    module.patterns = {first, second};

    SongPtr song = load_song(module);
    ASSERT_NE(song, nullptr);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(fields(cell_at(*song, 0, r, c)), fields(expected[r][c])) << r << "," << c;
      }
    }
    EXPECT_EQ(fields(cell_at(*song, 1, 0, 2)), fields({12, 3, 0, 0, 0}));
  }
}

TEST(XmLoader, PatternWithoutDataReadsOnlyItsHeader) {
  XmModuleSpec module;
  module.channels = 2;
  module.orders = {0, 1};
  XmPatternSpec empty;
  empty.rows = 10;
  XmPatternSpec next;
  next.rows = 2;
  xm_cell(next, 2, 1, 1) = {50, 1, 0, 0, 0};
  module.patterns = {empty, next};
  module.instruments = {instrument_of({sample8(values8({1, 2, 3}))})};
  const std::vector<uint8_t> bytes = xm_write(module);
  ASSERT_EQ(bytes[first_pattern_offset + 7] | bytes[first_pattern_offset + 8], 0);

  SongPtr song = load_song(bytes);
  ASSERT_NE(song, nullptr);
  ASSERT_EQ(song->patterns[0].row_count, 10);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(fields(song->patterns[0].cells[i]), fields({})) << i;
  EXPECT_EQ(fields(cell_at(*song, 1, 1, 1)), fields({50, 1, 0, 0, 0}));
  EXPECT_EQ(fields(cell_at(*song, 1, 0, 0)), fields({}));
  EXPECT_EQ(sample_values(*song->instruments[0].samples[0]), values8({1, 2, 3}));
}

TEST(XmLoader, ReadsInstrumentAndSampleFields) {
  XmInstrumentSpec instrument =
      instrument_of({sample8(values8({1, 2})), sample16({100, -100}), sample8(values8({7}))});
  for (int i = 0; i < 96; ++i) instrument.note_map[i] = static_cast<uint8_t>(i % 3);
  instrument.volume_envelope.points = {{0, 64}, {10, 32}, {20, 0}};
  instrument.volume_envelope.sustain_point = 1;
  instrument.volume_envelope.loop_start = 0;
  instrument.volume_envelope.loop_end = 2;
  instrument.volume_envelope.flags = envelope_on | envelope_sustain | envelope_loop;
  instrument.panning_envelope.points = {{0, 0}, {5, 64}};
  instrument.panning_envelope.sustain_point = 1;
  instrument.panning_envelope.loop_start = 0;
  instrument.panning_envelope.loop_end = 1;
  instrument.panning_envelope.flags = envelope_on;
  instrument.vibrato_type = 2;
  instrument.vibrato_sweep = 3;
  instrument.vibrato_depth = 4;
  instrument.vibrato_rate = 5;
  XmSampleSpec& first = instrument.samples[0];
  first.volume = 48;
  first.finetune = -16;
  first.panning = 200;
  first.relative_note = -12;

  // The fade-out is doubled and kept in 16 bits.
  const std::pair<uint16_t, uint16_t> fadeouts[] = {
      {0x1234, 0x2468}, {0, 0}, {0x8001, 0x0002}, {0xFFFF, 0xFFFE}};
  XmModuleSpec module;
  for (const auto& [file, loaded] : fadeouts) {
    instrument.fadeout = file;
    module.instruments.push_back(instrument);
  }

  SongPtr song = load_song(module);
  ASSERT_NE(song, nullptr);
  ASSERT_EQ(song->instrument_count, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(song->instruments[i].fadeout, fadeouts[i].second) << i;

  const Instrument& loaded = song->instruments[0];
  EXPECT_EQ(loaded.sample_count, 3);
  for (int i = 0; i < 96; ++i) EXPECT_EQ(loaded.note_map[i], i % 3) << i;
  const EnvelopePoint volume[3] = {{0, 64}, {10, 32}, {20, 0}};
  const EnvelopePoint panning[2] = {{0, 0}, {5, 64}};
  for (int i = 0; i < 20; ++i) {
    const EnvelopePoint v = i < 3 ? volume[i] : EnvelopePoint{};
    const EnvelopePoint p = i < 2 ? panning[i] : EnvelopePoint{};
    EXPECT_EQ(loaded.volume_envelope[i].x, v.x) << i;
    EXPECT_EQ(loaded.volume_envelope[i].y, v.y) << i;
    EXPECT_EQ(loaded.panning_envelope[i].x, p.x) << i;
    EXPECT_EQ(loaded.panning_envelope[i].y, p.y) << i;
  }
  EXPECT_EQ(loaded.volume_point_count, 3);
  EXPECT_EQ(loaded.panning_point_count, 2);
  EXPECT_EQ(loaded.volume_sustain_point, 1);
  EXPECT_EQ(loaded.volume_loop_start, 0);
  EXPECT_EQ(loaded.volume_loop_end, 2);
  EXPECT_EQ(loaded.panning_sustain_point, 1);
  EXPECT_EQ(loaded.panning_loop_start, 0);
  EXPECT_EQ(loaded.panning_loop_end, 1);
  EXPECT_EQ(loaded.volume_envelope_flags, 7);
  EXPECT_EQ(loaded.panning_envelope_flags, 1);
  EXPECT_EQ(loaded.vibrato_type, 2);
  EXPECT_EQ(loaded.vibrato_sweep, 3);
  EXPECT_EQ(loaded.vibrato_depth, 4);
  EXPECT_EQ(loaded.vibrato_rate, 5);

  for (int s = 0; s < max_samples; ++s) {
    ASSERT_NE(loaded.samples[s], nullptr) << s;
    EXPECT_EQ(loaded.samples[s] == &empty_sample, s >= 3) << s;
  }
  EXPECT_NE(loaded.samples[0], loaded.samples[1]);
  EXPECT_NE(loaded.samples[1], loaded.samples[2]);
  const Sample& sample = *loaded.samples[0];
  EXPECT_EQ(sample.volume, 48);
  EXPECT_EQ(sample.finetune, -16);
  EXPECT_EQ(sample.panning, 200);
  EXPECT_EQ(sample.relative_note, -12);
  EXPECT_EQ(sample.bits, 16);
  EXPECT_EQ(sample_values(sample), values8({1, 2}));
  EXPECT_EQ(sample_values(*loaded.samples[1]), (std::vector<int16_t>{100, -100}));
  EXPECT_EQ(sample_values(*loaded.samples[2]), values8({7}));
  EXPECT_EQ(broken_invariant(*song), "");
}

TEST(XmLoader, InstrumentWithoutSamplesReadsOnlyItsFirst29Bytes) {
  for (uint32_t header_size : {29u, 100u, 400u}) {
    SCOPED_TRACE(testing::Message() << "header size " << header_size);
    XmModuleSpec module;
    module.patterns.clear();
    XmInstrumentSpec none;
    none.header_size = header_size;
    module.instruments = {none, instrument_of({sample8(values8({4, 5, 6}))})};
    StreamLog log;
    SongPtr song = load_logged(xm_write(module), log);
    ASSERT_NE(song, nullptr);

    const Instrument& empty = song->instruments[0];
    EXPECT_EQ(empty.sample_count, 0);
    for (const Sample* slot : empty.samples) EXPECT_EQ(slot, &empty_sample);
    const size_t start = first_pattern_offset;
    EXPECT_TRUE(read_any_of(log, start + 27, start + 29));
    EXPECT_FALSE(read_any_of(log, start + 29, start + header_size));
    ASSERT_EQ(song->instruments[1].sample_count, 1);
    EXPECT_EQ(sample_values(*song->instruments[1].samples[0]), values8({4, 5, 6}));
  }
}

TEST(XmLoader, SampleLoopKinds) {
  struct Case {
    uint8_t type;
    uint32_t loop_start;
    uint32_t loop_length;
    uint8_t mode;
    uint32_t loaded_start;
    uint32_t loaded_length;
  };
  const Case cases[] = {
      {0, 3, 7, loop_none, 0, 10},     {1, 3, 7, loop_forward, 3, 7},
      {2, 3, 7, loop_pingpong, 3, 7},  {3, 3, 7, loop_pingpong, 3, 7},
      {1, 3, 0, loop_none, 0, 10},     {2, 0, 0, loop_none, 0, 10},
      {1, 0, 10, loop_forward, 0, 10},
  };
  for (bool sixteen_bit : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (sixteen_bit ? "16" : "8") << "-bit type " << int{c.type}
                                      << " loop " << c.loop_start << "+" << c.loop_length);
      const std::vector<int16_t> values = values8({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
      XmModuleSpec module;
      module.instruments = {
          instrument_of({sixteen_bit ? sample16(values, c.type, c.loop_start, c.loop_length)
                                     : sample8(values, c.type, c.loop_start, c.loop_length)})};
      SongPtr song = load_song(module);
      ASSERT_NE(song, nullptr);
      const Sample& sample = *song->instruments[0].samples[0];
      EXPECT_EQ(sample.length, 10u);
      EXPECT_EQ(sample.loop_mode, c.mode);
      EXPECT_EQ(sample.loop_start, c.loaded_start);
      EXPECT_EQ(sample.loop_length, c.loaded_length);
      EXPECT_EQ(sample_values(sample), values);
      EXPECT_EQ(broken_sample_invariant(sample), "");
    }
  }
}

TEST(XmLoader, SixteenBitSampleCountsValuesNotBytes) {
  std::vector<int16_t> values(1000);
  for (int i = 0; i < 1000; ++i) values[i] = static_cast<int16_t>((i * 37) % 2000 - 1000);
  XmSampleSpec wide = sample16(values, 1);
  wide.loop_start_bytes = 201;  // odd byte counts round down
  wide.loop_length_bytes = 1801;
  XmModuleSpec module;
  module.instruments = {instrument_of({wide, sample8(values8({9, -9, 100}))})};

  SongPtr song = load_song(module);
  ASSERT_NE(song, nullptr);
  const Sample& sample = *song->instruments[0].samples[0];
  EXPECT_EQ(sample.length, 1000u);
  EXPECT_EQ(sample.loop_start, 100u);
  EXPECT_EQ(sample.loop_length, 900u);
  EXPECT_EQ(sample.loop_mode, loop_forward);
  EXPECT_EQ(sample_values(sample), values);
  // The next sample's data starts right after the 2000 bytes.
  EXPECT_EQ(sample_values(*song->instruments[0].samples[1]), values8({9, -9, 100}));
}

TEST(XmLoader, DecodesDeltasWrappingIn16Bits) {
  XmModuleSpec module;
  module.instruments = {
      instrument_of({sample8(std::vector<int16_t>(4)), sample16(std::vector<int16_t>(6))})};
  std::vector<uint8_t> bytes = xm_write(module);
  // The stored deltas, written over the data of both samples (the file's last bytes).
  const uint8_t deltas8[] = {10, 246, 0x80, 0x7F};
  const uint16_t deltas16[] = {30000, 5536, 62767, 1, 32769, 65534};
  size_t at = bytes.size() - sizeof deltas8 - sizeof deltas16;
  for (uint8_t delta : deltas8) bytes[at++] = delta;
  for (uint16_t delta : deltas16) {
    bytes[at++] = static_cast<uint8_t>(delta);
    bytes[at++] = static_cast<uint8_t>(delta >> 8);
  }

  SongPtr song = load_song(bytes);
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(sample_values(*song->instruments[0].samples[0]),
            (std::vector<int16_t>{2560, 0, -32768, -256}));
  EXPECT_EQ(sample_values(*song->instruments[0].samples[1]),
            (std::vector<int16_t>{30000, -30000, 32767, -32768, 1, -1}));
}

TEST(XmLoader, GuardEntriesAndLoopSeam) {
  struct Case {
    const char* name;
    XmSampleSpec sample;
    std::vector<int16_t> entries;  // length + 8
  };
  const std::vector<int16_t> six = values8({1, 2, 3, 4, 5, 6});
  const std::vector<int16_t> three = {1000, -1000, 2000};
  const Case cases[] = {
      {"no loop", sample8(six), padded(six, 14)},
      {"forward to the end", sample8(six, 1, 2, 4),
       padded({256, 512, 768, 1024, 1280, 1536, 768}, 14)},
      {"forward ending inside", sample8(six, 1, 1, 3),
       padded({256, 512, 768, 1024, 512, 1536}, 14)},
      {"ping-pong to the end", sample8(six, 2, 2, 4),
       padded({256, 512, 768, 1024, 1280, 1536, 1536}, 14)},
      {"ping-pong ending inside", sample8(six, 2, 1, 3),
       padded({256, 512, 768, 1024, 1024, 1536}, 14)},
      {"16-bit forward over all", sample16(three, 1, 0, 3), padded({1000, -1000, 2000, 1000}, 11)},
      {"16-bit ping-pong over all", sample16(three, 2, 0, 3),
       padded({1000, -1000, 2000, 2000}, 11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XmModuleSpec module;
    module.instruments = {instrument_of({c.sample})};
    SongPtr song = load_song(module);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(sample_entries(*song->instruments[0].samples[0]), c.entries);
  }
}

TEST(XmLoader, IgnoresBytesAfterTheLastSample) {
  XmModuleSpec module;
  module.instruments = {instrument_of({sample8(values8({1, 2, 3}))})};
  module.trailing.assign(659, 0xAB);
  const std::vector<uint8_t> bytes = xm_write(module);
  StreamLog log;
  SongPtr song = load_logged(bytes, log);
  ASSERT_NE(song, nullptr);
  EXPECT_FALSE(read_any_of(log, bytes.size() - 659, bytes.size()));
  EXPECT_FALSE(log.other_whence);
  EXPECT_EQ(sample_values(*song->instruments[0].samples[0]), values8({1, 2, 3}));
}

TEST(XmLoader, RefusesAWrongSignature) {
  const std::vector<uint8_t> valid = xm_write(XmModuleSpec{});
  struct Case {
    const char* name;
    size_t at;  // byte changed, or the size to cut to
    uint8_t value;
    bool cut;
  };
  const Case cases[] = {
      {"first byte", 0, 'e', false},
      {"last signature byte", 16, '_', false},
      {"cut inside the signature", 16, 0, true},
      {"empty", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = valid;
    if (c.cut) {
      bytes.resize(c.at);
    } else {
      bytes[c.at] = c.value;
    }
    EXPECT_EQ(load_song(bytes), nullptr);

    // The loader gives up before it touches the Song.
    const MemoryStream from{static_cast<int32_t>(bytes.size()), 0, bytes.data()};
    StreamHandle stream = memory_stream_open(&from);
    auto* song = static_cast<Song*>(calloc(1, sizeof(Song)));
    EXPECT_FALSE(xm_load(song, stream));
    const std::vector<uint8_t> zero(sizeof(Song), 0);
    EXPECT_EQ(memcmp(song, zero.data(), sizeof(Song)), 0);
    memory_stream_close(stream);
    free(song);
  }
}

XmModuleSpec module_with_sample_count(int count) {
  XmModuleSpec module;
  module.patterns = {XmPatternSpec{}};
  xm_cell(module.patterns[0], module.channels, 0, 0) = {1, 1, 0, 0, 0};
  module.instruments = {instrument_of({sample8(values8({1})), sample16({5, 6})}), {}, {}};
  for (int s = 0; s < count; ++s) {
    module.instruments[1].samples.push_back(sample8(values8({s, s + 1})));
  }
  module.instruments[2] = instrument_of({sample8(values8({3}))});
  return module;
}

TEST(XmLoader, RefusesMoreThan16Samples) {
  SongPtr sixteen = load_song(module_with_sample_count(16));
  ASSERT_NE(sixteen, nullptr);
  const Instrument& full = sixteen->instruments[1];
  ASSERT_EQ(full.sample_count, 16);
  for (int s = 0; s < 16; ++s) {
    ASSERT_NE(full.samples[s], &empty_sample) << s;
    EXPECT_EQ(sample_values(*full.samples[s]), values8({s, s + 1})) << s;
  }
  EXPECT_EQ(broken_invariant(*sixteen), "");

  // What was loaded before the refusal is released (the leak check sees it).
  EXPECT_EQ(load_song(module_with_sample_count(17)), nullptr);
  EXPECT_EQ(load_song(module_with_sample_count(300)), nullptr);
}

TEST(XmLoader, SongCreateClosesTheStreamItOpened) {
  std::vector<uint8_t> bad_signature = xm_write(XmModuleSpec{});
  bad_signature[3] = 'X';
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool loads;
  };
  const Case cases[] = {
      {"valid", xm_write(module_with_sample_count(2)), true},
      {"wrong signature", bad_signature, false},
      {"17 samples", xm_write(module_with_sample_count(17)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamLog log;
    SongPtr song = load_logged(c.bytes, log);
    EXPECT_EQ(song != nullptr, c.loads);
    EXPECT_EQ(log.opens, 1);
    EXPECT_EQ(log.closes, 1);
  }

  StreamLog log;
  log.fail_open = true;
  EXPECT_EQ(load_logged(cases[0].bytes, log), nullptr);
  EXPECT_EQ(log.opens, 1);
  EXPECT_EQ(log.closes, 0);
}

// Malformed modules: the loader clamps or cuts, and the Song keeps its invariants.

TEST(XmLoaderMalformed, ClampsHeaderValues) {
  struct Case {
    const char* name;
    uint16_t speed = 6;
    uint16_t bpm = 125;
    uint16_t song_length = 1;
    uint16_t restart = 0;
    uint16_t channels = 4;
    int16_t want_speed = 6;
    int16_t want_bpm = 125;
    int16_t want_length = 1;
    int16_t want_restart = 0;
    int16_t want_channels = 4;
  };
  const Case cases[] = {
      {.name = "speed 0", .speed = 0, .want_speed = 6},
      {.name = "speed 1", .speed = 1, .want_speed = 1},
      {.name = "speed 31", .speed = 31, .want_speed = 31},
      {.name = "speed 32", .speed = 32, .want_speed = 31},
      {.name = "speed 65535", .speed = 0xFFFF, .want_speed = 31},
      {.name = "bpm 0", .bpm = 0, .want_bpm = 125},
      {.name = "bpm 1", .bpm = 1, .want_bpm = 32},
      {.name = "bpm 31", .bpm = 31, .want_bpm = 32},
      {.name = "bpm 32", .bpm = 32, .want_bpm = 32},
      {.name = "bpm 255", .bpm = 255, .want_bpm = 255},
      {.name = "bpm 256", .bpm = 256, .want_bpm = 255},
      {.name = "bpm 65535", .bpm = 0xFFFF, .want_bpm = 255},
      {.name = "song length 0", .song_length = 0, .want_length = 1},
      {.name = "song length 256", .song_length = 256, .want_length = 256},
      {.name = "song length 257", .song_length = 257, .want_length = 256},
      {.name = "song length 65535", .song_length = 0xFFFF, .want_length = 256},
      {.name = "restart inside",
       .song_length = 3,
       .restart = 2,
       .want_length = 3,
       .want_restart = 2},
      {.name = "restart at length", .song_length = 3, .restart = 3, .want_length = 3},
      {.name = "restart past length", .song_length = 3, .restart = 0xFFFF, .want_length = 3},
      {.name = "restart 1, length 0", .song_length = 0, .restart = 1, .want_length = 1},
      {.name = "restart 255 of 256",
       .song_length = 256,
       .restart = 255,
       .want_length = 256,
       .want_restart = 255},
      {.name = "0 channels", .channels = 0, .want_channels = 0},
      {.name = "32 channels", .channels = 32, .want_channels = 32},
      {.name = "33 channels", .channels = 33, .want_channels = 32},
      {.name = "65535 channels", .channels = 0xFFFF, .want_channels = 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XmModuleSpec module;
    module.speed = c.speed;
    module.bpm = c.bpm;
    module.song_length = c.song_length;
    module.restart_position = c.restart;
    module.channels = c.channels;
    SongPtr song = load_song(module);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->default_speed, c.want_speed);
    EXPECT_EQ(song->default_bpm, c.want_bpm);
    EXPECT_EQ(song->song_length, c.want_length);
    EXPECT_EQ(song->restart_position, c.want_restart);
    EXPECT_EQ(song->channel_count, c.want_channels);
    EXPECT_EQ(broken_invariant(*song), "");
  }
}

TEST(XmLoaderMalformed, KeepsTheFirst32Channels) {
  constexpr int file_channels = 34;
  auto written = [](int r, int c) {
    return PatternCell{static_cast<uint8_t>(1 + (r * file_channels + c) % 96),
                       static_cast<uint8_t>(1 + c), static_cast<uint8_t>(0x10 + r),
                       static_cast<uint8_t>(c % 16), static_cast<uint8_t>(r * file_channels + c)};
  };
  for (bool packed : {true, false}) {
    SCOPED_TRACE(packed ? "packed" : "plain");
    XmModuleSpec module;
    module.channels = file_channels;
    module.orders = {0, 1};
    XmPatternSpec first;
    first.rows = 3;
    first.packed = packed;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < file_channels; ++c) xm_cell(first, file_channels, r, c) = written(r, c);
    }
    XmPatternSpec second;
    second.rows = 2;
    second.packed = packed;
    xm_cell(second, file_channels, 1, 33) = {60, 1, 0, 0, 0};
    xm_cell(second, file_channels, 1, 0) = {61, 2, 0, 0, 0};
    module.patterns = {first, second};
    module.instruments = {instrument_of({sample8(values8({3, 2, 1}))})};

    SongPtr song = load_song(module);
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(song->channel_count, 32);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 32; ++c) {
        EXPECT_EQ(fields(cell_at(*song, 0, r, c)), fields(written(r, c))) << r << "," << c;
      }
    }
    for (int i = 0; i < 2 * 32; ++i) {
      const PatternCell want = i == 32 ? PatternCell{61, 2, 0, 0, 0} : PatternCell{};
      EXPECT_EQ(fields(song->patterns[1].cells[i]), fields(want)) << i;
    }
    EXPECT_EQ(sample_values(*song->instruments[0].samples[0]), values8({3, 2, 1}));
    EXPECT_EQ(broken_invariant(*song), "");
  }
}

TEST(XmLoaderMalformed, ZeroChannelsGivePatternsWithoutCells) {
  XmModuleSpec module;
  module.channels = 0;
  module.orders = {0, 2};
  XmPatternSpec pattern;
  pattern.rows = 5;
  module.patterns = {pattern};
  module.instruments = {instrument_of({sample8(values8({1, 1}))})};
  SongPtr song = load_song(module);
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->channel_count, 0);
  ASSERT_EQ(song->pattern_count, 3);
  const int32_t rows[] = {5, 64, 64};
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(song->patterns[p].row_count, rows[p]) << p;
    EXPECT_EQ(song->patterns[p].cells, nullptr) << p;
  }
  EXPECT_EQ(sample_values(*song->instruments[0].samples[0]), values8({1, 1}));
  EXPECT_EQ(broken_invariant(*song), "");
}

TEST(XmLoaderMalformed, ReadsAt128Instruments) {
  XmModuleSpec module;
  module.instruments.resize(130);
  module.instruments[127] = instrument_of({sample8(values8({1, 2, 3}))});
  // Loading this one would fail the module.
  module.instruments[128].sample_count = 17;
  for (std::optional<uint16_t> count :
       {std::optional<uint16_t>{}, std::optional<uint16_t>{0xFFFF}}) {
    SCOPED_TRACE(testing::Message() << "count " << count.value_or(130));
    module.instrument_count = count;
    SongPtr song = load_song(module);
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(song->instrument_count, 128);
    for (int i = 0; i < 127; ++i) EXPECT_EQ(song->instruments[i].sample_count, 0) << i;
    ASSERT_EQ(song->instruments[127].sample_count, 1);
    EXPECT_EQ(sample_values(*song->instruments[127].samples[0]), values8({1, 2, 3}));
    EXPECT_EQ(broken_invariant(*song), "");
  }
}

TEST(XmLoaderMalformed, KeepsTheFirst256Patterns) {
  constexpr int channels = 2;
  auto marker = [](int p) {
    return PatternCell{static_cast<uint8_t>(1 + p % 96), static_cast<uint8_t>(1 + p / 96), 0, 0,
                       static_cast<uint8_t>(p)};
  };
  XmModuleSpec module;
  module.channels = channels;
  module.orders = {0, 255, 17};
  for (int p = 0; p < 258; ++p) {
    XmPatternSpec pattern;
    pattern.rows = 1 + p % 4;
    xm_cell(pattern, channels, 0, 0) = marker(p);
    if (p >= 256) {
      // Patterns that are dropped still take their bytes.
      for (int r = 0; r < pattern.rows; ++r) {
        xm_cell(pattern, channels, r, 1) = {static_cast<uint8_t>(r + 1), 7, 0x40, 0x0F, 0x06};
      }
    }
    module.patterns.push_back(pattern);
  }
  module.instruments = {instrument_of({sample8(values8({5, 6, 7}))})};

  SongPtr song = load_song(module);
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->used_pattern_count, 256);
  ASSERT_EQ(song->pattern_count, 256);
  for (int p = 0; p < 256; ++p) {
    EXPECT_EQ(song->patterns[p].row_count, 1 + p % 4) << p;
    EXPECT_EQ(fields(cell_at(*song, p, 0, 0)), fields(marker(p))) << p;
  }
  ASSERT_EQ(song->instruments[0].sample_count, 1);
  EXPECT_EQ(sample_values(*song->instruments[0].samples[0]), values8({5, 6, 7}));
  EXPECT_EQ(broken_invariant(*song), "");
}

TEST(XmLoaderMalformed, PatternRowCounts) {
  constexpr int channels = 2;
  XmModuleSpec module;
  module.channels = channels;
  module.orders = {0, 1, 2, 3};
  XmPatternSpec no_rows;  // claims data, holds none
  no_rows.rows = 0;
  no_rows.row_count = 0;
  no_rows.packed_size = 5;
  XmPatternSpec long_pattern;
  long_pattern.rows = 300;
  for (int r : {0, 255, 256, 299}) {
    xm_cell(long_pattern, channels, r, 1) = {static_cast<uint8_t>(1 + r % 96), 1, 0, 0, 0};
  }
  XmPatternSpec full_length;
  full_length.rows = 256;
  xm_cell(full_length, channels, 255, 0) = {33, 2, 0, 0, 0};
  XmPatternSpec last;
  last.rows = 2;
  xm_cell(last, channels, 1, 1) = {44, 3, 0, 0, 0};
  module.patterns = {no_rows, long_pattern, full_length, last};
  module.instruments = {instrument_of({sample8(values8({8}))})};

  SongPtr song = load_song(module);
  ASSERT_NE(song, nullptr);
  // No rows: an empty pattern of 64 rows, and no cells taken from the file for it.
  ASSERT_EQ(song->patterns[0].row_count, 64);
  for (int i = 0; i < 64 * channels; ++i) {
    EXPECT_EQ(fields(song->patterns[0].cells[i]), fields({})) << i;
  }
  // 300 rows: the first 256 kept, the others read past.
  ASSERT_EQ(song->patterns[1].row_count, 256);
  EXPECT_EQ(fields(cell_at(*song, 1, 0, 1)), fields({1, 1, 0, 0, 0}));
  EXPECT_EQ(fields(cell_at(*song, 1, 255, 1)), fields({1 + 255 % 96, 1, 0, 0, 0}));
  ASSERT_EQ(song->patterns[2].row_count, 256);
  EXPECT_EQ(fields(cell_at(*song, 2, 255, 0)), fields({33, 2, 0, 0, 0}));
  ASSERT_EQ(song->patterns[3].row_count, 2);
  EXPECT_EQ(fields(cell_at(*song, 3, 1, 1)), fields({44, 3, 0, 0, 0}));
  EXPECT_EQ(sample_values(*song->instruments[0].samples[0]), values8({8}));
  EXPECT_EQ(broken_invariant(*song), "");
}

// The header counts more patterns than the file holds: those past its end are empty ones of
// the default length, up to the 256 kept, and the instruments read as none.
TEST(XmLoaderMalformed, PatternsPastTheEndOfTheFileAreEmpty) {
  constexpr int channels = 3;
  XmModuleSpec module;
  module.channels = channels;
  module.orders = {0, 7};
  module.pattern_count = 65535;
  module.instrument_count = 2;
  XmPatternSpec pattern;
  pattern.rows = 4;
  xm_cell(pattern, channels, 3, 2) = {12, 1, 0x20, 0, 0};
  module.patterns = {pattern};

  SongPtr song = load_song(module);
  ASSERT_NE(song, nullptr);
  ASSERT_EQ(song->pattern_count, 256);
  ASSERT_EQ(song->patterns[0].row_count, 4);
  EXPECT_EQ(fields(cell_at(*song, 0, 3, 2)), fields({12, 1, 0x20, 0, 0}));
  for (int p = 1; p < 256; ++p) {
    ASSERT_EQ(song->patterns[p].row_count, 64) << p;
    for (int i = 0; i < 64 * channels; ++i) {
      EXPECT_EQ(fields(song->patterns[p].cells[i]), fields({})) << p << " " << i;
    }
  }
  ASSERT_EQ(song->instrument_count, 2);
  EXPECT_EQ(song->instruments[0].sample_count, 0);
  EXPECT_EQ(song->instruments[1].sample_count, 0);
  EXPECT_EQ(broken_invariant(*song), "");
}

TEST(XmLoaderMalformed, PatternDataCutShortLeavesTheRestEmpty) {
  constexpr int channels = 2;
  constexpr int cells = 16;
  // All five fields set: each cell takes five plain bytes.
  auto written = [](int i) {
    return PatternCell{static_cast<uint8_t>(1 + i), static_cast<uint8_t>(1 + i),
                       static_cast<uint8_t>(0x10 + i), static_cast<uint8_t>(1 + i % 15),
                       static_cast<uint8_t>(0x20 + i)};
  };
  XmModuleSpec module;
  module.channels = channels;
  module.instrument_count = 1;
  XmPatternSpec pattern;
  pattern.rows = cells / channels;
  for (int i = 0; i < cells; ++i)
    xm_cell(pattern, channels, i / channels, i % channels) = written(i);
  module.patterns = {pattern};
  const std::vector<uint8_t> full = xm_write(module);
  const size_t data_start = first_pattern_offset + 9;
  ASSERT_EQ(full.size(), data_start + 5 * cells);

  for (int whole = 0; whole <= cells; ++whole) {
    for (int part = 0; part < (whole < cells ? 5 : 1); ++part) {
      SCOPED_TRACE(testing::Message() << whole << " cells and " << part << " bytes");
      std::vector<uint8_t> bytes = full;
      bytes.resize(data_start + 5 * whole + part);
      SongPtr song = load_song(bytes);
      ASSERT_NE(song, nullptr);
      for (int i = 0; i < cells; ++i) {
        std::array<int, 5> want = fields(written(i));
        if (i == whole) {
          for (int f = part; f < 5; ++f) want[f] = 0;
        } else if (i > whole) {
          want = fields({});
        }
        EXPECT_EQ(fields(song->patterns[0].cells[i]), want) << i;
      }
      EXPECT_EQ(song->instruments[0].sample_count, 0);
      EXPECT_EQ(broken_invariant(*song), "");
    }
  }
}

TEST(XmLoaderMalformed, EnvelopePointCountsAndLoops) {
  struct Case {
    uint8_t points;
    uint8_t loop_start;
    uint8_t loop_end;
    uint8_t flags;
    uint8_t want_points;
    uint8_t want_flags;
  };
  const Case cases[] = {
      {2, 0, 1, 7, 2, 7}, {12, 3, 11, 7, 12, 7}, {13, 3, 11, 7, 12, 7}, {255, 0, 12, 7, 12, 3},
      {4, 4, 2, 7, 4, 3}, {4, 1, 4, 5, 4, 1},    {4, 1, 200, 7, 4, 3},  {4, 3, 3, 7, 4, 7},
      {4, 5, 1, 4, 4, 0}, {1, 0, 0, 7, 1, 7},    {1, 0, 1, 7, 1, 3},    {0, 0, 0, 7, 0, 0},
  };
  std::vector<EnvelopePoint> twelve;
  for (uint16_t i = 0; i < 12; ++i) twelve.push_back({static_cast<uint16_t>(i * 10), i});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.points} << " points, loop " << int{c.loop_start}
                                    << ".." << int{c.loop_end} << " flags " << int{c.flags});
    XmInstrumentSpec instrument = instrument_of({sample8(values8({1}))});
    for (XmEnvelopeSpec* envelope : {&instrument.volume_envelope, &instrument.panning_envelope}) {
      envelope->points = twelve;
      envelope->point_count = c.points;
      envelope->loop_start = c.loop_start;
      envelope->loop_end = c.loop_end;
      envelope->flags = c.flags;
    }
    XmModuleSpec module;
    module.instruments = {instrument};
    SongPtr song = load_song(module);
    ASSERT_NE(song, nullptr);
    const Instrument& loaded = song->instruments[0];
    EXPECT_EQ(loaded.volume_point_count, c.want_points);
    EXPECT_EQ(loaded.panning_point_count, c.want_points);
    EXPECT_EQ(loaded.volume_envelope_flags, c.want_flags);
    EXPECT_EQ(loaded.panning_envelope_flags, c.want_flags);
    EXPECT_EQ(loaded.volume_loop_start, c.loop_start);
    EXPECT_EQ(loaded.volume_loop_end, c.loop_end);
    EXPECT_EQ(loaded.panning_loop_start, c.loop_start);
    EXPECT_EQ(loaded.panning_loop_end, c.loop_end);
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(loaded.volume_envelope[i].x, i < 12 ? i * 10 : 0) << i;
      EXPECT_EQ(loaded.panning_envelope[i].y, i < 12 ? i : 0) << i;
    }
    EXPECT_EQ(broken_invariant(*song), "");
  }
}

TEST(XmLoaderMalformed, SampleLoopsOutsideTheSampleAreCut) {
  struct Case {
    const char* name;
    bool sixteen_bit;
    uint8_t type;
    uint32_t loop_start_bytes;
    uint32_t loop_length_bytes;
    uint8_t mode;
    uint32_t loop_start;
    uint32_t loop_length;
  };
  const Case cases[] = {
      {"forward past the end", false, 1, 4, 10, loop_forward, 4, 6},
      {"forward of 4 GB", false, 1, 4, 0xFFFFFFFF, loop_forward, 4, 6},
      {"ping-pong past the end", false, 2, 9, 5, loop_pingpong, 9, 1},
      {"start at the length", false, 1, 10, 2, loop_none, 0, 10},
      {"start past the length", false, 2, 50, 1, loop_none, 0, 10},
      {"end wraps in 32 bits", false, 1, 0xFFFFFFFF, 2, loop_none, 0, 10},
      {"16-bit forward past the end", true, 1, 8, 20, loop_forward, 4, 6},
      {"16-bit start at the length", true, 2, 20, 4, loop_none, 0, 10},
  };
  const std::vector<int16_t> values = values8({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XmSampleSpec sample = c.sixteen_bit ? sample16(values, c.type) : sample8(values, c.type);
    sample.loop_start_bytes = c.loop_start_bytes;
    sample.loop_length_bytes = c.loop_length_bytes;
    XmModuleSpec module;
    module.instruments = {instrument_of({sample})};
    SongPtr song = load_song(module);
    ASSERT_NE(song, nullptr);
    const Sample& loaded = *song->instruments[0].samples[0];
    EXPECT_EQ(loaded.length, 10u);
    EXPECT_EQ(loaded.loop_mode, c.mode);
    EXPECT_EQ(loaded.loop_start, c.loop_start);
    EXPECT_EQ(loaded.loop_length, c.loop_length);
    EXPECT_EQ(sample_values(loaded), values);
    EXPECT_EQ(broken_invariant(*song), "");
  }
}

TEST(XmLoaderMalformed, OddByteCountOf16BitSampleKeepsTheNextAligned) {
  for (int values : {0, 3, 500}) {
    SCOPED_TRACE(testing::Message() << values << " values and one byte");
    std::vector<int16_t> wide(values);
    for (int i = 0; i < values; ++i) wide[i] = static_cast<int16_t>(i * 101 - 300);
    XmSampleSpec odd = sample16(wide);
    odd.length_bytes = 2 * values + 1;
    XmModuleSpec module;
    module.instruments = {instrument_of({odd, sample8(values8({4, 3, 2}))}),
                          instrument_of({sample8(values8({9}))})};
    std::vector<uint8_t> bytes = xm_write(module);
    // The odd byte goes right after the 16-bit values.
    const size_t odd_byte_at = bytes.size() - (263 + 40 + 1) - 3;
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(odd_byte_at), 0x5A);

    SongPtr song = load_song(bytes);
    ASSERT_NE(song, nullptr);
    const Instrument& first = song->instruments[0];
    EXPECT_EQ(first.samples[0]->length, static_cast<uint32_t>(values));
    EXPECT_EQ(sample_values(*first.samples[0]), wide);
    EXPECT_EQ(sample_values(*first.samples[1]), values8({4, 3, 2}));
    ASSERT_EQ(song->instruments[1].sample_count, 1);
    EXPECT_EQ(sample_values(*song->instruments[1].samples[0]), values8({9}));
    EXPECT_EQ(broken_invariant(*song), "");
  }
}

TEST(XmLoaderMalformed, SampleLongerThanTheFileIsCut) {
  struct Case {
    const char* name;
    bool sixteen_bit;
    uint32_t length_bytes;
    size_t trailing;
    uint32_t want_length;
  };
  const Case cases[] = {
      {"8-bit claiming 4 GB", false, 0xFFFFFFFF, 0, 100},
      {"8-bit claiming 2 GB", false, 0x80000000, 0, 100},
      {"8-bit claiming 101 bytes", false, 101, 0, 100},
      {"16-bit claiming 4 GB", true, 0xFFFFFFFF, 0, 50},
      {"16-bit with an odd byte left", true, 0xFFFFFFFE, 1, 50},
      {"8-bit taking the trailing bytes", false, 0xFFFFFFFF, 20, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int16_t> values(c.sixteen_bit ? 50 : 100);
    for (size_t i = 0; i < values.size(); ++i) {
      values[i] = static_cast<int16_t>(c.sixteen_bit ? i * 300 : (i % 50) * 256);
    }
    XmSampleSpec sample = c.sixteen_bit ? sample16(values, 1, 5, 0) : sample8(values, 1, 10, 0);
    sample.length_bytes = c.length_bytes;
    sample.loop_length_bytes = 0xFFFFFF00;
    XmModuleSpec module;
    module.instruments = {instrument_of({sample})};
    module.trailing.assign(c.trailing, 0);
    const std::vector<uint8_t> bytes = xm_write(module);
    ASSERT_LT(bytes.size(), 1024u);

    SongPtr song = load_song(bytes);
    ASSERT_NE(song, nullptr);
    const Sample& loaded = *song->instruments[0].samples[0];
    EXPECT_EQ(loaded.length, c.want_length);
    EXPECT_EQ(loaded.loop_mode, loop_forward);
    const uint32_t loop_start = c.sixteen_bit ? 5 : 10;
    EXPECT_EQ(loaded.loop_start, loop_start);
    EXPECT_EQ(loaded.loop_length, c.want_length - loop_start);
    std::vector<int16_t> prefix = sample_values(loaded);
    prefix.resize(values.size());
    EXPECT_EQ(prefix, values);
    EXPECT_EQ(broken_invariant(*song), "");
  }
}

TEST(XmLoaderMalformed, InstrumentHeaderSizeZeroOrHuge) {
  XmModuleSpec module;
  module.instruments = {instrument_of({sample8(values8({1, 2})), sample8(values8({3}))}),
                        instrument_of({sample8(values8({4}))})};
  XmModuleSpec without_samples;
  without_samples.instruments.resize(2);
  for (const XmModuleSpec* module_spec : {&module, &without_samples}) {
    const size_t start = instruments_offset(*module_spec);
    for (uint32_t header_size : {0u, 4u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
      SCOPED_TRACE(testing::Message() << module_spec->instruments[0].samples.size()
                                      << " samples, size " << header_size);
      std::vector<uint8_t> bytes = xm_write(*module_spec);
      for (int i = 0; i < 4; ++i) bytes[start + i] = static_cast<uint8_t>(header_size >> (8 * i));
      SongPtr song = load_song(bytes);
      ASSERT_NE(song, nullptr);
      EXPECT_EQ(broken_invariant(*song), "");
      if (header_size >= 0x7FFFFFFF) {
        // The seek lands at the end: what follows reads as zero.
        const Instrument& first = song->instruments[0];
        ASSERT_EQ(first.sample_count,
                  static_cast<int32_t>(module_spec->instruments[0].samples.size()));
        for (int s = 0; s < first.sample_count; ++s) EXPECT_EQ(first.samples[s]->length, 0u);
        EXPECT_EQ(song->instruments[1].sample_count, 0);
      }
    }
  }
}

// A module that uses most of the format: both cell forms, loops, 8- and 16-bit data, an
// instrument without samples and bytes after the last sample.
XmModuleSpec rich_module() {
  constexpr int channels = 3;
  XmModuleSpec module;
  module.channels = channels;
  module.orders = {0, 1, 0, 3};
  module.restart_position = 1;
  XmPatternSpec packed;
  packed.rows = 4;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < channels; ++c) {
      if ((r + c) % 2 == 0) {
        xm_cell(packed, channels, r, c) = {static_cast<uint8_t>(1 + r * channels + c),
                                           static_cast<uint8_t>(1 + c), 0x40,
                                           static_cast<uint8_t>(c), static_cast<uint8_t>(r)};
      }
    }
  }
  xm_cell(packed, channels, 3, 2) = {255, 0, 0, 0, 0};
  XmPatternSpec plain;
  plain.rows = 2;
  plain.packed = false;
  xm_cell(plain, channels, 1, 1) = {49, 2, 0x30, 0x0A, 0x0F};
  module.patterns = {packed, plain};

  XmInstrumentSpec first = instrument_of({sample8(values8({1, -2, 3, -4, 5, -6, 7, -8}), 1, 2, 6),
                                          sample16({1000, -2000, 3000, -4000}, 2, 1, 2)});
  first.volume_envelope.points = {{0, 64}, {8, 20}, {16, 40}};
  first.volume_envelope.loop_end = 2;
  first.volume_envelope.flags = 7;
  first.fadeout = 100;
  std::vector<int16_t> wide(40);
  for (int i = 0; i < 40; ++i) wide[i] = static_cast<int16_t>(i * 997);
  module.instruments = {first, XmInstrumentSpec{},
                        instrument_of({sample16(wide, 2, 5, 35), sample8(values8({9}))})};
  module.trailing = {1, 2, 3, 4};
  return module;
}

TEST(XmLoaderMalformed, TruncatedAtEveryOffset) {
  const std::vector<uint8_t> full = xm_write(rich_module());
  {
    SongPtr song = load_song(full);
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(broken_invariant(*song), "");
    ASSERT_EQ(song->instruments[2].samples[0]->length, 40u);
  }
  for (size_t size = 0; size <= full.size(); ++size) {
    const std::vector<uint8_t> bytes(full.begin(),
                                     full.begin() + static_cast<std::ptrdiff_t>(size));
    SongPtr song = load_song(bytes);
    // Only a missing signature is refused; every shorter file loads with zeros for what is gone.
    if (size < 17) {
      EXPECT_EQ(song, nullptr) << size;
      continue;
    }
    ASSERT_NE(song, nullptr) << size;
    EXPECT_EQ(broken_invariant(*song), "") << size;
  }
}

}  // namespace
