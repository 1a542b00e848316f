// Runs the built xm-shrink on modules from the XM writer and loads what it wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "player/effect.h"
#include "tests/player/xm_test_util.h"
#include "tests/tool_run.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

constexpr uint32_t kept_values = 16;

class XmShrink : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "xm_shrink_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Writes the module, shrinks it to out.xm and returns the run.
  ToolRun shrink(const std::vector<uint8_t>& bytes, const std::vector<std::string>& options = {}) {
    write_bytes(path("in.xm"), bytes);
    std::vector<std::string> args = {path("in.xm"), "-o", path("out.xm")};
    args.insert(args.end(), options.begin(), options.end());
    return run_tool(XM_SHRINK_PATH, args, dir_);
  }

  std::string dir_;
};

std::vector<int16_t> ramp(size_t length, int step) {
  std::vector<int16_t> values(length);
  for (size_t i = 0; i < length; ++i) values[i] = static_cast<int16_t>((i * step) % 30000 - 15000);
  return values;
}

XmSampleSpec sample_of(size_t length, bool sixteen_bit, uint8_t loop_type, uint32_t loop_start,
                       uint32_t loop_length) {
  XmSampleSpec sample;
  sample.values = ramp(length, sixteen_bit ? 97 : 256 * 3);
  sample.sixteen_bit = sixteen_bit;
  sample.loop_type = loop_type;
  sample.loop_start = loop_start;
  sample.loop_length = loop_length;
  return sample;
}

// Three patterns of notes and effects, played out of order, and instruments whose samples
// are long and short, 8- and 16-bit, with loops that end past the values kept and inside
// them, and one instrument without samples.
XmModuleSpec song_module() {
  XmModuleSpec module_spec;
  module_spec.name = "shrink me";
  module_spec.channels = 6;
  module_spec.orders = {2, 0, 1, 0, 2};
  module_spec.restart_position = 1;
  module_spec.speed = 4;
  module_spec.bpm = 150;
  module_spec.patterns.resize(3);
  module_spec.patterns[1].rows = 20;
  module_spec.patterns[2].rows = 130;
  for (int p = 0; p < 3; ++p) {
    XmPatternSpec& pattern = module_spec.patterns[p];
    for (int row = 0; row < pattern.rows; row += 3) {
      PatternCell& cell = xm_cell(pattern, module_spec.channels, row, (row + p) % 6);
      cell.note = static_cast<uint8_t>(1 + (row * 7 + p) % 96);
      cell.instrument = static_cast<uint8_t>(1 + row % 3);
      cell.volume = static_cast<uint8_t>(0x10 + row % 0x40);
      cell.effect = static_cast<uint8_t>(row % 16);
      cell.effect_param = static_cast<uint8_t>(row * 11);
    }
  }
  module_spec.patterns[0].packed = false;

  XmInstrumentSpec lead;
  lead.name = "lead";
  lead.samples = {sample_of(1000, false, 1, 600, 300), sample_of(500, true, 2, 10, 390),
                  sample_of(100, false, 0, 0, 0)};
  lead.samples[1].relative_note = -12;
  lead.samples[1].finetune = 33;
  lead.samples[2].panning = 20;
  lead.samples[2].volume = 40;
  for (int n = 0; n < 96; ++n) lead.note_map[n] = static_cast<uint8_t>(n % 3);
  lead.volume_envelope.points = {{0, 64}, {10, 20}, {30, 50}};
  lead.volume_envelope.flags = 7;
  lead.volume_envelope.loop_start = 1;
  lead.volume_envelope.loop_end = 2;
  lead.fadeout = 300;
  lead.vibrato_type = 1;
  lead.vibrato_depth = 5;
  lead.vibrato_rate = 9;

  XmInstrumentSpec silent;
  silent.name = "no samples";

  XmInstrumentSpec short_ones;
  short_ones.name = "short";
  // A loop that already ends inside the values kept stays where it is; a sample that is
  // short already stays whole, its odd 16-bit byte dropped.
  short_ones.samples = {sample_of(3000, true, 1, 2, 4), sample_of(5, true, 0, 0, 0),
                        sample_of(0, false, 0, 0, 0)};
  short_ones.samples[1].length_bytes = 11;
  short_ones.samples[1].values.push_back(0x7F);  // the odd byte's value: only its low byte
  module_spec.instruments = {lead, silent, short_ones};
  module_spec.trailing = {1, 2, 3, 4, 5};
  return module_spec;
}

void expect_same_envelope(const EnvelopePoint* a, const EnvelopePoint* b) {
  for (int i = 0; i < max_envelope_points; ++i) {
    EXPECT_EQ(a[i].x, b[i].x);
    EXPECT_EQ(a[i].y, b[i].y);
  }
}

TEST_F(XmShrink, KeepsTheSongAndCutsEverySample) {
  const std::vector<uint8_t> original = xm_write(song_module());
  const ToolRun run = shrink(original);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("5 samples cut to at most 16 values"), std::string::npos) << run.out;
  const std::vector<uint8_t> shrunk = read_bytes(path("out.xm"));
  // 8,112 bytes of sample data (the writer puts all 6 values of the 11-byte sample) become
  // 106 (16 + 32 + 16 + 32 + 10), and the trailing 5 go.
  ASSERT_EQ(shrunk.size(), original.size() - 8112 + 106 - 5);

  const SongPtr before = load_song(original);
  const SongPtr after = load_song(shrunk);
  ASSERT_NE(before, nullptr);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->song_length, before->song_length);
  EXPECT_EQ(after->restart_position, before->restart_position);
  EXPECT_EQ(after->channel_count, before->channel_count);
  EXPECT_EQ(after->flags, before->flags);
  EXPECT_EQ(after->default_speed, before->default_speed);
  EXPECT_EQ(after->default_bpm, before->default_bpm);
  EXPECT_EQ(memcmp(after->order_table, before->order_table, sizeof before->order_table), 0);
  ASSERT_EQ(after->pattern_count, before->pattern_count);
  for (int p = 0; p < before->pattern_count; ++p) {
    const Pattern& a = after->patterns[p];
    const Pattern& b = before->patterns[p];
    ASSERT_EQ(a.row_count, b.row_count) << "pattern " << p;
    EXPECT_EQ(memcmp(a.cells, b.cells, sizeof(PatternCell) * b.row_count * before->channel_count),
              0)
        << "pattern " << p;
  }

  ASSERT_EQ(after->instrument_count, before->instrument_count);
  for (int i = 0; i < before->instrument_count; ++i) {
    SCOPED_TRACE("instrument " + std::to_string(i));
    const Instrument& a = after->instruments[i];
    const Instrument& b = before->instruments[i];
    ASSERT_EQ(a.sample_count, b.sample_count);
    EXPECT_EQ(memcmp(a.note_map, b.note_map, sizeof b.note_map), 0);
    expect_same_envelope(a.volume_envelope, b.volume_envelope);
    expect_same_envelope(a.panning_envelope, b.panning_envelope);
    EXPECT_EQ(a.volume_point_count, b.volume_point_count);
    EXPECT_EQ(a.volume_envelope_flags, b.volume_envelope_flags);
    EXPECT_EQ(a.volume_loop_start, b.volume_loop_start);
    EXPECT_EQ(a.volume_loop_end, b.volume_loop_end);
    EXPECT_EQ(a.fadeout, b.fadeout);
    EXPECT_EQ(a.vibrato_type, b.vibrato_type);
    EXPECT_EQ(a.vibrato_depth, b.vibrato_depth);
    EXPECT_EQ(a.vibrato_rate, b.vibrato_rate);
    for (int s = 0; s < b.sample_count; ++s) {
      SCOPED_TRACE("sample " + std::to_string(s));
      const Sample& x = *a.samples[s];
      const Sample& y = *b.samples[s];
      EXPECT_EQ(x.volume, y.volume);
      EXPECT_EQ(x.finetune, y.finetune);
      EXPECT_EQ(x.panning, y.panning);
      EXPECT_EQ(x.relative_note, y.relative_note);
      EXPECT_EQ(x.loop_mode, y.loop_mode);
      ASSERT_EQ(x.length, std::min(y.length, kept_values));
      // The first values, after the delta decoding, are the original's.
      for (uint32_t v = 0; v < x.length; ++v) ASSERT_EQ(x.data[v], y.data[v]) << "value " << v;
      EXPECT_LE(x.loop_start + x.loop_length, x.length);
    }
  }

  // The loops, in values: (600, 300) and (10, 390) end past the 16 kept and move to the
  // middle; (2, 4) fits and stays; the others have none.
  struct Loop {
    int instrument, sample;
    uint32_t start, length;
  };
  const Loop loops[] = {{0, 0, 8, 8}, {0, 1, 8, 8}, {0, 2, 0, 16},
                        {2, 0, 2, 4}, {2, 1, 0, 5}, {2, 2, 0, 0}};
  for (const Loop& loop : loops) {
    const Sample& sample = *after->instruments[loop.instrument].samples[loop.sample];
    EXPECT_EQ(sample.loop_start, loop.start) << loop.instrument << "/" << loop.sample;
    EXPECT_EQ(sample.loop_length, loop.length) << loop.instrument << "/" << loop.sample;
  }

  // Everything before the first instrument, the song and its patterns, is byte for byte
  // the original's; the bytes after the last sample are gone.
  const size_t first_instrument = shrunk.size() - (2 * 263 + 29 + 6 * 40 + 106);
  EXPECT_TRUE(std::equal(shrunk.begin(), shrunk.begin() + first_instrument, original.begin()));
}

TEST_F(XmShrink, KeepsAsManyValuesAsAsked) {
  XmModuleSpec module_spec = song_module();
  const ToolRun run = shrink(xm_write(module_spec), {"--values", "200"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const SongPtr after = load_song(read_bytes(path("out.xm")));
  ASSERT_NE(after, nullptr);
  const Sample& looped = *after->instruments[0].samples[0];
  EXPECT_EQ(looped.length, 200u);
  EXPECT_EQ(looped.loop_start, 100u);
  EXPECT_EQ(looped.loop_length, 100u);
  EXPECT_EQ(after->instruments[0].samples[2]->length, 100u);
}

// Damaged or refused modules: a clear message naming the part, exit 1, and no output.
TEST_F(XmShrink, RefusesWhatTheLoaderCannotReadWhole) {
  const std::vector<uint8_t> whole = xm_write(song_module());
  XmModuleSpec crowded = song_module();
  crowded.instruments[2].samples.resize(17, sample_of(4, false, 0, 0, 0));
  std::vector<uint8_t> not_xm = whole;
  not_xm[3] = 'x';

  XmModuleSpec short_header = song_module();
  short_header.instruments[0].header_size = 100;

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // The header, then pattern 0 of 64 rows of 6 unpacked cells, then into pattern 1.
  const size_t cut_in_pattern_1 = 336 + 9 + 64 * 6 * 5 + 50;
  const Case cases[] = {
      {"cut in the patterns", std::vector<uint8_t>(whole.begin(), whole.begin() + cut_in_pattern_1),
       "ends early, in pattern 1"},
      {"cut in a sample", std::vector<uint8_t>(whole.begin(), whole.end() - 2000),
       "ends early, in instrument 2, sample 0's data"},
      {"17 samples", xm_write(crowded), "instrument 2 (at byte"},
      {"short instrument header", xm_write(short_header), "header size of 100"},
      {"no signature", not_xm, "is not an XM or MOD module"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = shrink(c.bytes);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("in.xm"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(path("out.xm")));
  }
}

TEST_F(XmShrink, RefusesBadArguments) {
  write_bytes(path("in.xm"), xm_write(song_module()));
  const std::vector<std::vector<std::string>> cases = {
      {path("in.xm")},
      {path("in.xm"), "-o", path("out.xm"), "--values", "1"},
      {path("in.xm"), "-o", path("out.xm"), "--values", "16x"},
      {path("in.xm"), "-o", path("out.xm"), "--speed"},
  };
  for (const auto& args : cases) {
    const ToolRun run = run_tool(XM_SHRINK_PATH, args, dir_);
    EXPECT_EQ(run.exit_code, 2) << args.back();
    EXPECT_NE(run.err.find("xm-shrink: "), std::string::npos) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(path("out.xm")));
}

}  // namespace
