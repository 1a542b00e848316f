// xm-render --stems on real modules of the test corpus (scripts/fetch-corpus): each stem is the
// channel's --solo render sample for sample, and the stems add up to the mix within their
// rounding, whatever else the options ask.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tool_run.h"

namespace {

namespace fs = std::filesystem;

// The 16-bit values of a WAV file as xm-render writes it.
std::vector<int16_t> wav_values(const std::string& path) {
  const std::vector<uint8_t> sound = wav_sound(read_bytes(path));
  std::vector<int16_t> v(sound.size() / 2);
  if (!v.empty()) memcpy(v.data(), sound.data(), v.size() * 2);
  return v;
}

bool at_the_clip(int16_t value) { return value == INT16_MAX || value == INT16_MIN; }

class XmRenderStems : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "xm_render_stems_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // A module of the corpus; the corpus fixture fetches them before these tests run.
  static std::string corpus_module(const std::string& below_games) {
    const std::string path = std::string(DEMO_CORPUS_DIR) + "/root/usr/share/games/" + below_games;
    EXPECT_TRUE(fs::exists(path)) << path << ": missing (scripts/fetch-corpus)";
    return path;
  }

  ToolRun render(const std::string& module, std::vector<std::string> args) {
    args.insert(args.begin(), module);
    return run_tool(XM_RENDER_PATH, args, dir_);
  }

  // Renders the mix and its stems with the options, then each of the channels alone with
  // --solo; every stem must be that render byte for byte (its title too: the stem's is the
  // song's with the channel), and a channel without a stem a silent one. Returns the stems' file
  // names by channel (empty for none).
  std::vector<std::string> expect_stems_are_solos(const std::string& module, int channels,
                                                  const std::vector<std::string>& options,
                                                  const std::vector<int>& heard,
                                                  const char* extension) {
    const std::string mix = dir_ + "/mix." + extension;
    const std::string stems = dir_ + "/stems";
    std::vector<std::string> args{"-o", mix, "--stems", stems, "--title", "Song"};
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun r = render(module, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> by_channel(static_cast<size_t>(channels));
    int files = 0;
    for (int c = 1; c <= channels; ++c) {
      char base[32];
      snprintf(base, sizeof base, "/channel-%02d.%s", c, extension);
      const std::string stem = stems + base;
      const bool is_heard = std::find(heard.begin(), heard.end(), c) != heard.end();
      if (!is_heard) {
        EXPECT_FALSE(fs::exists(stem)) << stem << ": a channel not heard in the mix";
        continue;
      }
      // The channel alone: the options less their channel choice, and --solo c.
      std::vector<std::string> solo_args{"-o",      dir_ + "/solo." + extension,
                                         "--solo",  std::to_string(c),
                                         "--title", "Song, channel " + std::to_string(c)};
      for (size_t i = 0; i < options.size(); ++i) {
        if (options[i] == "--mute" || options[i] == "--solo") {
          ++i;
        } else {
          solo_args.push_back(options[i]);
        }
      }
      const ToolRun solo = render(module, solo_args);
      EXPECT_EQ(solo.exit_code, 0) << solo.err;
      const std::vector<uint8_t> solo_bytes = read_bytes(dir_ + "/solo." + extension);
      if (!fs::exists(stem)) {
        EXPECT_NE(r.out.find("channel " + std::to_string(c) + " is silent"), std::string::npos)
            << r.out;
        EXPECT_NE(solo.out.find("peak -inf dBFS (0)"), std::string::npos)
            << "channel " << c << " has no stem but sounds alone: " << solo.out;
        continue;
      }
      ++files;
      EXPECT_TRUE(read_bytes(stem) == solo_bytes) << stem << " differs from --solo " << c;
      by_channel[static_cast<size_t>(c - 1)] = stem;
    }
    EXPECT_GE(files, 2) << "the module should have several channels that sound";
    return by_channel;
  }

  // The stems' sum against the mix, wherever neither the mix nor a stem is at the clip: with n
  // stems each rounded to 16 bits once and the mix once, at most n / 2 + 1 / 2 steps apart.
  static void expect_sum_within_rounding(const std::string& mix_path,
                                         const std::vector<std::string>& stems) {
    const std::vector<int16_t> mix = wav_values(mix_path);
    ASSERT_FALSE(mix.empty());
    std::vector<int64_t> sum(mix.size(), 0);
    std::vector<bool> clipped(mix.size(), false);
    int64_t n = 0;
    for (const std::string& name : stems) {
      if (name.empty()) continue;
      const std::vector<int16_t> stem = wav_values(name);
      ASSERT_EQ(stem.size(), mix.size()) << name << ": the same length as the mix";
      for (size_t i = 0; i < stem.size(); ++i) {
        sum[i] += stem[i];
        clipped[i] = clipped[i] || at_the_clip(stem[i]);
      }
      ++n;
    }
    int64_t worst = 0;
    int64_t compared = 0;
    for (size_t i = 0; i < mix.size(); ++i) {
      if (clipped[i] || at_the_clip(mix[i])) continue;
      worst = std::max<int64_t>(worst, std::llabs(sum[i] - mix[i]));
      ++compared;
    }
    const int64_t bound = (n + 1) / 2;
    printf(
        "[ measured ] %lld stems, %lld of %zu values compared: at most %lld steps apart (bound "
        "%lld)\n",
        static_cast<long long>(n), static_cast<long long>(compared), mix.size(),
        static_cast<long long>(worst), static_cast<long long>(bound));
    EXPECT_GT(compared, static_cast<int64_t>(mix.size() / 2));
    EXPECT_LE(worst, bound);
  }

  std::string dir_;
};

std::vector<int> channels_from(int first, int last) {
  std::vector<int> list;
  for (int c = first; c <= last; ++c) list.push_back(c);
  return list;
}

// Fourteen channels, eleven volume envelopes, forward and ping-pong loops; 40 s wrap the song.
TEST_F(XmRenderStems, StemsOfARealModuleAreItsSolosAndAddUpToTheMix) {
  const std::string module = corpus_module("heroes/mod/endscroll.xm");
  const std::vector<std::string> stems =
      expect_stems_are_solos(module, 14, {"--seconds", "40"}, channels_from(1, 14), "wav");
  expect_sum_within_rounding(dir_ + "/mix.wav", stems);
}

// Per instrument, with channels muted: the stems of the instruments add up to the mix too.
TEST_F(XmRenderStems, InstrumentStemsAddUpToTheMix) {
  const std::string module = corpus_module("heroes/mod/endscroll.xm");
  const std::string stems = dir_ + "/stems";
  const ToolRun r = render(module, {"-o", dir_ + "/mix.wav", "--stems", stems, "--stems-by",
                                    "instrument", "--mute", "3", "--seconds", "40"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(stems)) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  EXPECT_GE(names.size(), 5u);
  for (const std::string& name : names) {
    EXPECT_EQ(fs::path(name).filename().string().rfind("instrument-", 0), 0u) << name;
  }
  expect_sum_within_rounding(dir_ + "/mix.wav", names);
}

// The same with the channels and the start chosen, and in other formats.
TEST_F(XmRenderStems, StemsFollowTheOtherOptions) {
  const std::string module = corpus_module("heroes/mod/heroes06.xm");
  struct Case {
    std::vector<std::string> options;
    std::vector<int> heard;
    const char* extension;
  };
  const Case cases[] = {
      {{"--mute", "2,5-6", "--start", "2", "--seconds", "25"}, {1, 3, 4, 7, 8, 9, 10}, "wav"},
      {{"--solo", "1-6", "--mute", "4", "--seconds", "20"}, {1, 2, 3, 5, 6}, "wav"},
      {{"--solo", "3-9", "--start", "1", "--seconds", "12"}, channels_from(3, 9), "flac"},
      {{"--mute", "1", "--seconds", "6"}, channels_from(2, 10), "mp3"},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& o : c.options) label += o + " ";
    SCOPED_TRACE(label + c.extension);
    fs::remove_all(dir_ + "/stems");
    const std::vector<std::string> stems =
        expect_stems_are_solos(module, 10, c.options, c.heard, c.extension);
    if (strcmp(c.extension, "wav") == 0) expect_sum_within_rounding(dir_ + "/mix.wav", stems);
  }
}

}  // namespace
