// xm-render's channel options and its start order position: --mute, --solo, --stems, --start;
// and several modules rendered in one call, --output-dir.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "player/effect.h"
#include "tests/tool_run.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

namespace fs = std::filesystem;

XmInstrumentSpec looping_instrument(int length, int amplitude, uint8_t panning) {
  XmSampleSpec wave;
  wave.sixteen_bit = true;
  for (int k = 0; k < length; ++k) {
    wave.values.push_back(static_cast<int16_t>((2 * k - length) * amplitude / length));
  }
  wave.loop_type = 1;
  wave.loop_length = static_cast<uint32_t>(length);
  wave.panning = panning;
  XmInstrumentSpec instrument;
  instrument.samples.push_back(wave);
  return instrument;
}

// Four channels: three play loud notes of their own, the fourth only a note at volume 0.
// Loud enough together that the mix clips now and then.
XmModuleSpec band_module() {
  XmModuleSpec module_spec;
  module_spec.channels = 4;
  module_spec.speed = 4;
  module_spec.orders = {0, 1};
  module_spec.patterns.resize(2);
  for (int p = 0; p < 2; ++p) {
    module_spec.patterns[p].rows = 32;
    for (int row = 0; row < 32; row += 4) {
      for (int c = 0; c < 3; ++c) {
        PatternCell& cell = xm_cell(module_spec.patterns[p], 4, row + c % 2, c);
        cell.note = static_cast<uint8_t>(37 + 7 * c + (row / 4 + p) % 5);
        cell.instrument = static_cast<uint8_t>(c + 1);
      }
    }
    PatternCell& quiet = xm_cell(module_spec.patterns[p], 4, 0, 3);
    quiet.note = 49;
    quiet.instrument = 1;
    quiet.volume = 0x10;  // volume 0
  }
  module_spec.instruments = {looping_instrument(50, 30000, 0), looping_instrument(120, 26000, 30),
                             looping_instrument(77, 24000, 60)};
  return module_spec;
}

class XmRenderChannels : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "xm_render_channels_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    module_ = dir_ + "/band.xm";
    write_bytes(module_, xm_write(band_module()));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  ToolRun run(std::vector<std::string> args) {
    args.insert(args.begin(), module_);
    return run_tool(XM_RENDER_PATH, args, dir_);
  }

  // The 16-bit values of a render with the extra options.
  std::vector<int16_t> rendered(const std::vector<std::string>& extra) {
    std::vector<std::string> args{"-o", dir_ + "/out.wav"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun r = run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return values(dir_ + "/out.wav");
  }

  static std::vector<int16_t> values(const std::string& wav_path) {
    const std::vector<uint8_t> sound = wav_sound(read_bytes(wav_path));
    std::vector<int16_t> v(sound.size() / 2);
    if (!v.empty()) memcpy(v.data(), sound.data(), v.size() * 2);
    return v;
  }

  std::string dir_;
  std::string module_;
};

// Each stem is one channel alone; converting each to 16 bits on its own rounds each by at
// most half a step, the mix by half a step more: with n stems the sum differs from the mix
// by at most n / 2 + 1 / 2 (and the float sums' own rounding, far below a step), wherever
// the mix did not clip.
TEST_F(XmRenderChannels, StemsSumToTheMixWithinTheirRounding) {
  const ToolRun r = run({"-o", dir_ + "/mix.wav", "--stems", dir_ + "/stems"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("channel 4 is silent: no " + dir_ + "/stems/channel-04.wav"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("3 stems in " + dir_ + "/stems, 1 silent channel left out"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(dir_ + "/stems/channel-04.wav"));

  const std::vector<int16_t> mix = values(dir_ + "/mix.wav");
  ASSERT_FALSE(mix.empty());
  std::vector<int64_t> sum(mix.size(), 0);
  int stems = 0;
  for (const char* name : {"channel-01.wav", "channel-02.wav", "channel-03.wav"}) {
    const std::vector<int16_t> stem = values(dir_ + "/stems/" + name);
    ASSERT_EQ(stem.size(), mix.size()) << name << ": the same length as the mix";
    for (size_t i = 0; i < stem.size(); ++i) sum[i] += stem[i];
    ++stems;
  }
  int64_t worst = 0;
  int64_t differing = 0;
  int64_t clipped = 0;
  for (size_t i = 0; i < mix.size(); ++i) {
    if (mix[i] == INT16_MAX || mix[i] == INT16_MIN) {
      ++clipped;
      continue;
    }
    const int64_t d = std::llabs(sum[i] - mix[i]);
    worst = std::max(worst, d);
    differing += d != 0 ? 1 : 0;
  }
  const int64_t bound = (stems + 1) / 2;  // the largest whole number within n / 2 + 1 / 2
  printf(
      "[ measured ] %zu values, %lld at the clip left out; the stems' sum differs from the "
      "mix in %lld, by at most %lld (bound %lld for %d stems)\n",
      mix.size(), static_cast<long long>(clipped), static_cast<long long>(differing),
      static_cast<long long>(worst), static_cast<long long>(bound), stems);
  EXPECT_GT(clipped, 0) << "the fixture should clip somewhere, so the rule is tried";
  EXPECT_LE(worst, bound);
}

// The stem folder holds this run's stems and nothing else of ours: stems of an earlier run
// that this one does not write (a channel now silent, another format, per instrument) go,
// files of other names stay. A run that fails (a file-size limit, as a full disk) leaves the
// folder as it was: every stem is written aside and renamed only once all are complete.
TEST_F(XmRenderChannels, StemFolderHoldsExactlyThisRunsStems) {
  const std::string stems = dir_ + "/stems";
  fs::create_directory(stems);
  const std::vector<std::pair<std::string, std::string>> before = {
      {"channel-01.wav", "old 1"},     {"channel-04.wav", "old 4"},
      {"channel-07.flac", "old 7"},    {"instrument-02.ogg", "old i2"},
      {"channel-1.wav", "not a stem"}, {"notes.txt", "the user's"},
  };
  for (const auto& [name, text] : before) {
    write_bytes(stems + "/" + name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  fs::create_symlink("notes.txt", stems + "/channel-08.wav");
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(stems)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  const std::vector<std::string> names_before = names();

  ToolIo io;
  io.file_size_limit = 200000;  // a stem takes about 900 kB
  const ToolRun failed =
      run_tool_io(XM_RENDER_PATH, {module_, "-o", dir_ + "/mix.wav", "--stems", stems}, dir_, io);
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_NE(failed.err.find("File too large"), std::string::npos) << failed.err;
  EXPECT_EQ(names(), names_before);
  for (const auto& [name, text] : before) EXPECT_EQ(read_text(stems + "/" + name), text) << name;
  EXPECT_FALSE(fs::exists(dir_ + "/mix.wav"));
  // A folder the failed run made goes again.
  const ToolRun failed_new =
      run_tool_io(XM_RENDER_PATH, {module_, "--stems", dir_ + "/new-stems"}, dir_, io);
  EXPECT_EQ(failed_new.exit_code, 1);
  EXPECT_FALSE(fs::exists(dir_ + "/new-stems"));

  const ToolRun r = run({"--stems", stems});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(names(), (std::vector<std::string>{"channel-01.wav", "channel-02.wav", "channel-03.wav",
                                               "channel-08.wav", "channel-1.wav", "notes.txt"}));
  EXPECT_GT(fs::file_size(stems + "/channel-01.wav"), 100000u);
  EXPECT_EQ(fs::read_symlink(stems + "/channel-08.wav"), "notes.txt");
  EXPECT_EQ(read_text(stems + "/notes.txt"), "the user's");
}

// Per instrument: each channel of the fixture plays an instrument of its own (the silent fourth
// plays the first's at volume 0), so each instrument's stem is its channel's stem; a muted
// channel's instrument is heard nowhere and gets none.
TEST_F(XmRenderChannels, InstrumentStemsHoldWhatEachInstrumentPlays) {
  ASSERT_EQ(run({"--stems", dir_ + "/channels"}).exit_code, 0);
  struct Case {
    std::vector<std::string> options;
    std::vector<int> heard;  // the instruments with a stem
    std::string says;
  };
  const Case cases[] = {
      {{}, {1, 2, 3}, "3 stems in " + dir_ + "/instruments\n"},
      {{"--mute", "2"},
       {1, 3},
       "instrument 2 is silent: no " + dir_ + "/instruments/instrument-02.wav"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--stems", dir_ + "/instruments", "--stems-by", "instrument"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    for (int instrument = 1; instrument <= 3; ++instrument) {
      const std::string stem =
          dir_ + "/instruments/instrument-0" + std::to_string(instrument) + ".wav";
      const bool heard = std::find(c.heard.begin(), c.heard.end(), instrument) != c.heard.end();
      ASSERT_EQ(fs::exists(stem), heard) << stem;
      if (!heard) continue;
      EXPECT_EQ(read_bytes(stem),
                read_bytes(dir_ + "/channels/channel-0" + std::to_string(instrument) + ".wav"))
          << stem;
    }
  }
}

TEST_F(XmRenderChannels, MuteAndSoloLeaveExactlyTheOtherChannels) {
  const std::vector<int16_t> plain = rendered({});
  const std::vector<int16_t> first_alone = rendered({"--solo", "1"});
  ASSERT_EQ(first_alone.size(), plain.size());
  EXPECT_NE(first_alone, plain);
  struct Case {
    std::vector<std::string> options;
    const std::vector<int16_t>* expected;
  };
  const Case cases[] = {
      {{"--mute", "2-4"}, &first_alone},
      {{"--mute", "2,3,4"}, &first_alone},
      {{"--solo", "1,3", "--mute", "3"}, &first_alone},
      {{"--solo", "1-4", "--mute", "2-3"}, &first_alone},
      {{"--mute", "4"}, &plain},  // the silent channel
      {{"--solo", "1-4"}, &plain},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& o : c.options) label += o + " ";
    EXPECT_EQ(rendered(c.options), *c.expected) << label;
  }
  // Nothing heard: a whole file of silence.
  const std::vector<int16_t> none = rendered({"--mute", "1-4"});
  ASSERT_EQ(none.size(), plain.size());
  EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](int16_t v) { return v == 0; }));
  // A stem is the channel's solo.
  ASSERT_EQ(run({"--stems", dir_ + "/stems"}).exit_code, 0);
  EXPECT_EQ(values(dir_ + "/stems/channel-01.wav"), first_alone);
}

TEST_F(XmRenderChannels, BadListsAndOrdersAreUsageErrors) {
  struct Case {
    std::vector<std::string> options;
    const char* says;
  };
  const Case cases[] = {
      {{"--mute", "0"}, "channels are counted from 1, not 0"},
      {{"--mute", "5"}, "--mute names channel 5, but the module has 4 channels"},
      {{"--solo", "2-9"}, "--solo names channel 9, but the module has 4 channels"},
      {{"--mute", "33"}, "channel 33: a module has at most 32 channels"},
      {{"--mute", "3-1"}, "range 3-1 runs backwards"},
      {{"--mute", "1,,2"}, "',' where a channel number should be"},
      {{"--mute", "1-"}, "a channel number is missing at the end"},
      {{"--solo", "1;2"}, "';' where a comma or a range should be"},
      {{"--solo", ""}, "the list is empty"},
      {{"--solo", "-1"}, "'-' where a channel number should be"},
      {{"--mute"}, "--mute needs a list of channels"},
      {{"--start", "2"}, "--start 2 is past the song's last order position, 1"},
      {{"--start", "x"}, "--start takes an order position from 0 to 255, not 'x'"},
      {{"--start"}, "--start needs an order position"},
      {{"--stems"}, "--stems needs a directory"},
      {{"--stems", "s", "--stems-by", "sample"}, "--stems-by takes channel or instrument, not"},
      {{"--stems-by"}, "--stems-by takes channel or instrument, not"},
      {{"--stems-by", "instrument"}, "--stems-by goes with --stems DIR"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-o", dir_ + "/never.wav"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun r = run(args);
    EXPECT_EQ(r.exit_code, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ + "/never.wav")) << c.says;
  }
}

// From a later order position the song plays as it does there when played from its start:
// at the speed set before (F03 on order 0), every channel silent until its first note.
TEST_F(XmRenderChannels, StartPlaysFromTheOrderPositionAtItsTempo) {
  XmModuleSpec module_spec;
  module_spec.channels = 1;
  module_spec.speed = 6;
  module_spec.orders = {0, 1, 2};
  module_spec.patterns.resize(3);
  for (int p = 0; p < 3; ++p) {
    module_spec.patterns[p].rows = 16;
    for (int row = 0; row < 16; row += 2) {
      PatternCell& cell = xm_cell(module_spec.patterns[p], 1, row, 0);
      cell.note = static_cast<uint8_t>(40 + p * 5 + row / 2);
      cell.instrument = 1;
    }
    // The last row falls silent, so the next order position starts from silence as it does
    // from a start there.
    xm_cell(module_spec.patterns[p], 1, 15, 0).volume = 0x10;  // volume 0
  }
  PatternCell& first = xm_cell(module_spec.patterns[0], 1, 0, 0);
  first.effect = effect_speed;
  first.effect_param = 3;
  module_spec.instruments = {looping_instrument(64, 20000, 128)};
  write_bytes(module_, xm_write(module_spec));

  const std::vector<int16_t> plain = rendered({});
  // 16 rows of 3 ticks of 882 frames an order position.
  const size_t order_values = 16 * 3 * 882 * 2;
  ASSERT_EQ(plain.size(), 3 * order_values);
  const std::vector<int16_t> from_1 = rendered({"--start", "1"});
  // Once through from order 1 is the song from there to its end.
  ASSERT_EQ(from_1.size(), 2 * order_values);
  EXPECT_TRUE(std::equal(from_1.begin(), from_1.end(), plain.begin() + order_values));
  const std::vector<int16_t> from_2 = rendered({"--start", "2", "--seconds", "0.5"});
  ASSERT_EQ(from_2.size(), 22050u * 2);
  EXPECT_TRUE(std::equal(from_2.begin(), from_2.end(), plain.begin() + 2 * order_values));
}

}  // namespace

namespace {

// Each module of a batch is rendered as it is alone, whatever came before it: the same bytes
// as a render of its own. A module that fails is said, the others are rendered, and the run
// ends with exit status 1 after a line for each module and a total.
TEST_F(XmRenderChannels, OutputDirRendersEachModuleAsItsOwnRenderWould) {
  XmModuleSpec other_spec = band_module();
  other_spec.bpm = 150;
  other_spec.name = "Other";
  const std::string other = dir_ + "/other.mod.xm";
  write_bytes(other, xm_write(other_spec));
  const std::string bad = dir_ + "/bad.xm";
  write_bytes(bad, {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'u', 'l', 'e'});
  const std::string out = dir_ + "/out";
  const std::vector<std::string> options{"--mute", "2", "--start", "1", "--seconds", "1.5"};
  std::vector<std::string> args{module_, bad, other, "--output-dir", out + "/"};
  args.insert(args.end(), options.begin(), options.end());
  const ToolRun r = run_tool(XM_RENDER_PATH, args, dir_);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("xm-render: '" + bad + "' is not an XM or MOD module"), std::string::npos)
      << r.err;
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"band.wav", "other.mod.wav"}));

  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(r.out.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0].rfind(out + "/band.wav: length 0:01.500 (66150 frames), peak ", 0), 0u);
  EXPECT_EQ(lines[1].rfind(out + "/other.mod.wav: length 0:01.500 (66150 frames), peak ", 0), 0u);
  EXPECT_EQ(lines[2], "2 of 3 modules rendered into " + out + "/, 0:03.000 in all");

  for (const auto& [module, name] : {std::pair{module_, "band.wav"}, {other, "other.mod.wav"}}) {
    std::vector<std::string> alone{module, "-o", dir_ + "/alone.wav"};
    alone.insert(alone.end(), options.begin(), options.end());
    ASSERT_EQ(run_tool(XM_RENDER_PATH, alone, dir_).exit_code, 0);
    EXPECT_TRUE(read_bytes(out + "/" + name) == read_bytes(dir_ + "/alone.wav")) << name;
  }

  // Every module good: exit status 0; a format for all of them.
  const ToolRun flac =
      run_tool(XM_RENDER_PATH,
               {module_, other, "--output-dir", out, "--format", "flac", "--seconds", "1"}, dir_);
  EXPECT_EQ(flac.exit_code, 0) << flac.err;
  EXPECT_TRUE(fs::exists(out + "/band.flac"));
  EXPECT_TRUE(fs::exists(out + "/other.mod.flac"));
}

// --name tells modules of the same name apart: by their folders, by their numbers.
TEST_F(XmRenderChannels, OutputDirNamesFollowThePattern) {
  fs::create_directory(dir_ + "/sub");
  const std::string copy = dir_ + "/sub/band.xm";
  fs::copy_file(module_, copy);
  const std::string out = dir_ + "/out";
  const ToolRun r = run_tool(XM_RENDER_PATH,
                             {module_, copy, "--output-dir", out, "--name", "{dir}_{n}.{name}",
                              "--seconds", "0.1", "--format", "flac"},
                             dir_);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) names.insert(entry.path().filename());
  const std::string top = fs::path(dir_).filename().string();
  EXPECT_EQ(names, (std::set<std::string>{top + "_1.band.flac", "sub_2.band.flac"}));
}

// What --output-dir does not take is a usage error, and nothing is made.
TEST_F(XmRenderChannels, OutputDirUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::string out = dir_ + "/out";
  const std::string copy = dir_ + "/sub/band.xm";
  fs::create_directory(dir_ + "/sub");
  fs::copy_file(module_, copy);
  const Case cases[] = {
      {{module_, module_},
       "only one input file can be given without --output-dir DIR; a second was"},
      {{module_, "--output-dir"}, "--output-dir needs a directory"},
      {{module_, "--output-dir", out, "-o", "x.wav"}, "it does not go with '-o'"},
      {{module_, "--output-dir", out, "--stems", "s"}, "it does not go with '--stems'"},
      {{module_, "--output-dir", out, "--title", "t"}, "it does not go with '--title'"},
      {{module_, "-", "--output-dir", out}, "not standard input (-)"},
      {{module_, copy, "--output-dir", out},
       "two modules would both be written to " + out + "/band.wav (--name"},
      {{module_, "--output-dir", out, "--name", "a/{name}"}, "--name takes a file name of text"},
      {{module_, "--output-dir", out, "--name", "{title}"}, "--name takes a file name of text"},
      {{module_, "--output-dir", out, "--name", ""}, "--name takes a file name of text"},
      {{module_, "-o", out + ".wav", "--name", "{n}"}, "--name goes with --output-dir DIR"},
      {{module_, "--output-dir", out, "--format", "aiff"}, "--format takes one of"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run_tool(XM_RENDER_PATH, c.args, dir_);
    EXPECT_EQ(r.exit_code, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out)) << c.says;
  }
}

}  // namespace

namespace {

int16_t value_at(const std::vector<uint8_t>& wav, size_t index) {
  return static_cast<int16_t>(wav[44 + 2 * index] | wav[45 + 2 * index] << 8);
}

// The band clips now and then: there the plain render's values are not the mixer's.
bool at_clip(int value) { return value >= 32767 || value <= -32768; }

// The sound options on the band: options that change nothing give the plain render byte for
// byte; one channel is the mean of both and a gain of -6.0206 dB half the sound, within the
// roundings, wherever the plain render does not clip; the fade leaves what comes
// before it as it was and ends near silence; --repeat plays the song that many more times.
TEST_F(XmRenderChannels, SoundOptionsShapeTheRender) {
  const std::string plain_path = dir_ + "/plain.wav";
  ASSERT_EQ(run({"-o", plain_path, "--seconds", "2"}).exit_code, 0);
  const std::vector<uint8_t> plain = read_bytes(plain_path);
  const size_t frames = 2 * 44100;

  const ToolRun same = run({"-o", dir_ + "/same.wav", "--seconds", "2", "--gain", "0", "--stereo",
                            "100", "--channels", "2"});
  ASSERT_EQ(same.exit_code, 0) << same.err;
  EXPECT_TRUE(read_bytes(dir_ + "/same.wav") == plain);

  ASSERT_EQ(run({"-o", dir_ + "/mono.wav", "--seconds", "2", "--channels", "1"}).exit_code, 0);
  const std::vector<uint8_t> mono = read_bytes(dir_ + "/mono.wav");
  ASSERT_EQ(mono.size(), 44 + frames * 2);
  EXPECT_EQ(mono[22], 1);                                       // channels
  EXPECT_EQ(mono[32], 2);                                       // bytes a frame
  EXPECT_EQ(mono[28] | mono[29] << 8 | mono[30] << 16, 88200);  // bytes a second
  int mono_off = 0;
  for (size_t i = 0; i < frames; ++i) {
    if (at_clip(value_at(plain, 2 * i)) || at_clip(value_at(plain, 2 * i + 1))) continue;
    const int mean2 = value_at(plain, 2 * i) + value_at(plain, 2 * i + 1);
    mono_off = std::max(mono_off, std::abs(2 * value_at(mono, i) - mean2));
  }
  EXPECT_LE(mono_off, 2);
  // No separation is that one channel on both sides, value for value.
  ASSERT_EQ(run({"-o", dir_ + "/narrow.wav", "--seconds", "2", "--stereo", "0"}).exit_code, 0);
  const std::vector<uint8_t> narrow = read_bytes(dir_ + "/narrow.wav");
  ASSERT_EQ(narrow.size(), plain.size());
  size_t narrow_differ = 0;
  for (size_t i = 0; i < frames; ++i) {
    narrow_differ += value_at(narrow, 2 * i) != value_at(mono, i) ? 1 : 0;
    narrow_differ += value_at(narrow, 2 * i + 1) != value_at(mono, i) ? 1 : 0;
  }
  EXPECT_EQ(narrow_differ, 0u);

  // --gain -6.0206 halves the sound: each value within a step of half the plain one.
  ASSERT_EQ(run({"-o", dir_ + "/half.wav", "--seconds", "2", "--gain", "-6.0206"}).exit_code, 0);
  const std::vector<uint8_t> half = read_bytes(dir_ + "/half.wav");
  ASSERT_EQ(half.size(), plain.size());
  int half_off = 0;
  for (size_t i = 0; i < 2 * frames; ++i) {
    if (at_clip(value_at(plain, i))) continue;
    half_off = std::max(half_off, std::abs(2 * value_at(half, i) - value_at(plain, i)));
  }
  EXPECT_LE(half_off, 2);

  // The last 0.5 s fade: the 1.5 s before are the plain render's bytes.
  ASSERT_EQ(run({"-o", dir_ + "/fade.wav", "--seconds", "2", "--fade", "0.5"}).exit_code, 0);
  const std::vector<uint8_t> fade = read_bytes(dir_ + "/fade.wav");
  ASSERT_EQ(fade.size(), plain.size());
  const size_t fade_from = 44 + (frames - 22050) * 4;
  EXPECT_TRUE(
      std::equal(plain.begin(), plain.begin() + static_cast<ptrdiff_t>(fade_from), fade.begin()));
  EXPECT_FALSE(std::equal(plain.begin(), plain.end(), fade.begin()));
  // The last frame is at 1/22,050 of its level: under one step.
  EXPECT_EQ(value_at(fade, 2 * frames - 2), 0);
  EXPECT_EQ(value_at(fade, 2 * frames - 1), 0);
}

// With --repeat N the render is N + 1 passes long: each further pass from the row the song comes
// back to. The band comes back to its start; with restart position 1, to its second pattern.
TEST_F(XmRenderChannels, RepeatPlaysTheSongThatManyMoreTimes) {
  const auto frames_of = [&](const std::string& module, const std::vector<std::string>& extra) {
    std::vector<std::string> args{module, "-o", dir_ + "/out.wav"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun r = run_tool(XM_RENDER_PATH, args, dir_);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return (read_bytes(dir_ + "/out.wav").size() - 44) / 4;
  };
  // Two patterns of 32 rows at speed 4, 125 BPM: 64 x 4 ticks of 882 frames.
  const size_t once = 64 * 4 * 882;
  EXPECT_EQ(frames_of(module_, {}), once);
  EXPECT_EQ(frames_of(module_, {"--repeat", "1"}), 2 * once);
  EXPECT_EQ(frames_of(module_, {"--repeat", "3"}), 4 * once);
  XmModuleSpec restart = band_module();
  restart.restart_position = 1;
  const std::string restarting = dir_ + "/restart.xm";
  write_bytes(restarting, xm_write(restart));
  EXPECT_EQ(frames_of(restarting, {"--repeat", "2"}), once + 2 * once / 2);
}

// The options' values out of range are usage errors that say what is taken.
TEST_F(XmRenderChannels, SoundOptionValuesAreChecked) {
  struct Case {
    std::vector<std::string> options;
    const char* says;
  };
  const Case cases[] = {
      {{"--gain", "21"}, "--gain takes a number from -60 to 20, not '21'"},
      {{"--gain", "-60.5"}, "--gain takes a number from -60 to 20, not '-60.5'"},
      {{"--gain", "+3"}, "--gain takes a number from -60 to 20, not '+3'"},
      {{"--gain"}, "--gain needs a number"},
      {{"--stereo", "-1"}, "--stereo takes a number from 0 to 200, not '-1'"},
      {{"--stereo", "201"}, "--stereo takes a number from 0 to 200, not '201'"},
      {{"--channels", "3"}, "--channels takes 1 or 2, not '3'"},
      {{"--channels", "1.0"}, "--channels takes 1 or 2, not '1.0'"},
      {{"--repeat", "1001"}, "--repeat takes a whole number from 0 to 1000, not '1001'"},
      {{"--repeat", "1", "--seconds", "3"}, "--repeat is for a song once through"},
      {{"--fade", "0"}, "--fade"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-o", dir_ + "/never.wav"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun r = run(args);
    EXPECT_EQ(r.exit_code, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ + "/never.wav")) << c.says;
  }
}

}  // namespace
