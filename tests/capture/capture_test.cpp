// Runs the built demo-capture in its raw mode and checks what it writes: the same bytes on
// every run, frames that follow the chunk the sound device plays, the picture the time line
// names, the stream's own sound, and clear failures that leave nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/capture/capture_test_util.h"
#include "tests/frame_compare.h"

namespace {

constexpr int width = 1280;
constexpr int height = 720;
constexpr size_t frame_bytes = static_cast<size_t>(width) * height * 3;

// The form --at-song-time takes: "0,83,84".
std::string comma_list(const std::vector<uint32_t>& values) {
  std::string text;
  for (uint32_t value : values) {
    if (!text.empty()) text.push_back(',');
    text.append(std::to_string(value));
  }
  return text;
}

class DemoCapture : public ToolTest {};

TEST_F(DemoCapture, RefusesBadArguments) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const std::string out = dir_ + "/out.mp4";
  const std::string raw = dir_ + "/raw";
  const Case cases[] = {
      {{}, "no output given"},
      {{"-o", out, "--raw", raw}, "cannot be given together"},
      {{"-o", out, "--fps", "29"}, "--fps takes a whole number from 30 to 240"},
      {{"-o", out, "--fps", "60.5"}, "--fps takes"},
      {{"-o", out, "--size", "1281x720"}, "--size takes WxH"},
      {{"-o", out, "--size", "1280"}, "--size takes WxH"},
      {{"-o", out, "--seconds", "0"}, "--seconds takes"},
      {{"-o", out, "--at-song-time", "0"}, "--at-song-time needs --raw"},
      {{"--raw", raw, "--at-song-time", "5,,6"}, "--at-song-time takes"},
      {{"--raw", raw, "--at-song-time", "5", "--seconds", "1"}, "cannot be given together"},
      {{"--raw", raw, "--draft"}, "--draft is for -o OUT.mp4"},
      {{"-o", out, "--frames"}, "unknown option"},
      {{"-o"}, "a value is missing"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const ToolRun r = capture(c.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(names().empty());
  }
  const ToolRun help = capture({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Usage: demo-capture -o OUT.mp4 [--draft] [--fps N] [--size WxH]"),
            std::string::npos);
}

TEST_F(DemoCapture, ThreeSecondsCapturedTwiceAreTheSameBytes) {
  SKIP_UNLESS(offscreen_gl_problem());
  const std::string a = dir_ + "/a";
  const std::string b = dir_ + "/b";
  for (const std::string& d : {a, b}) {
    const ToolRun r = capture({"--raw", d, "--seconds", "3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("length 0:03.000: 180 frames at 60 fps"), std::string::npos) << r.out;
  }
  for (const char* name : {"/video.rgb", "/audio.s16le", "/frames.tsv"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> first = read_bytes(a + name);
    const std::vector<uint8_t> second = read_bytes(b + name);
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(first == second);
  }
  EXPECT_EQ(read_bytes(a + "/video.rgb").size(), 180 * frame_bytes);
  EXPECT_EQ(read_bytes(a + "/audio.s16le").size(), 132300u * 4);
  // Only the three files, no temporary ones.
  struct stat info {};
  for (const char* name : {"/video.rgb", "/audio.s16le", "/frames.tsv"}) {
    EXPECT_EQ(stat((a + name).c_str(), &info), 0) << name;
  }
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(a)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 3u);
}

TEST_F(DemoCapture, FramesFollowTheChunkTheDevicePlays) {
  SKIP_UNLESS(offscreen_gl_problem());
  // A small frame keeps this quick; the timing does not depend on the size.
  const std::string raw = dir_ + "/raw";
  const ToolRun r = capture({"--raw", raw, "--seconds", "3", "--size", "64x36"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<FrameRow> rows = read_frame_rows(raw + "/frames.tsv");
  ASSERT_EQ(rows.size(), 180u);
  const std::vector<uint32_t> ends = chunk_end_times(200);
  ASSERT_EQ(ends.size(), 200u);
  // The advance fill starts the song's first chunk at once: it ends at 835 + 49 frames,
  // 18 + 1 ms.
  EXPECT_EQ(ends[0], 19u);
  for (size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(::testing::Message() << "frame " << k);
    EXPECT_EQ(rows[k].frame, static_cast<int64_t>(k));
    // At frame k the device plays audio frame 735 k (44,100 / 60 a frame).
    const int64_t chunk = static_cast<int64_t>(k) * 735 / 884;
    ASSERT_EQ(rows[k].chunk, chunk);
    // The frame loop reads the entry of the playing chunk: its song time at its end.
    EXPECT_EQ(rows[k].song_time_ms, ends[static_cast<size_t>(chunk)]);
  }
  EXPECT_EQ(rows[1].song_time_ms, 19u);
  EXPECT_EQ(rows[2].chunk, 1);

  // The sound is the stream's own, from its first frame: what xm-render makes of the
  // module, byte for byte.
  const std::string wav = dir_ + "/song.wav";
  const ToolRun render = run(XM_RENDER_PATH, {DEMO_MODULE_PATH, "-o", wav, "--seconds", "3"});
  ASSERT_EQ(render.exit_code, 0) << render.err;
  const std::vector<uint8_t> expected = wav_sound(read_bytes(wav));
  ASSERT_EQ(expected.size(), 132300u * 4);
  EXPECT_TRUE(read_bytes(raw + "/audio.s16le") == expected);

  // Each frame is the picture drawn for its song time.
  const size_t small = 64 * 36 * 3;
  const std::vector<uint8_t> video = read_bytes(raw + "/video.rgb");
  ASSERT_EQ(video.size(), 180 * small);
  const std::string single = dir_ + "/single";
  const size_t picked[] = {0, 2, 20, 179};
  std::vector<uint32_t> picked_times;
  for (size_t k : picked) picked_times.push_back(rows[k].song_time_ms);
  const std::string times = comma_list(picked_times);
  const ToolRun at = capture({"--raw", single, "--at-song-time", times, "--size", "64x36"});
  ASSERT_EQ(at.exit_code, 0) << at.err;
  const std::vector<uint8_t> frames = read_bytes(single + "/video.rgb");
  ASSERT_EQ(frames.size(), 4 * small);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(::testing::Message() << "frame " << picked[i]);
    EXPECT_TRUE(std::equal(frames.begin() + static_cast<long>(i * small),
                           frames.begin() + static_cast<long>((i + 1) * small),
                           video.begin() + static_cast<long>(picked[i] * small)));
  }
  // Frames 0 and 20 differ, or the comparison above proves nothing: the flash fades.
  EXPECT_FALSE(std::equal(video.begin(), video.begin() + static_cast<long>(small),
                          video.begin() + static_cast<long>(20 * small)));
}

TEST_F(DemoCapture, EndsWithTheFrameThatReachesTheEndTime) {
  SKIP_UNLESS(offscreen_gl_problem());
  struct Case {
    const char* fps;
    int32_t rate;
    size_t frames;
    uint32_t last_song_time;
  };
  // The song time loses a fraction of a millisecond on every run of a chunk, so it reaches
  // 58,000 ms after about 62.2 s of sound. At 30 fps chunk 3103 holds no frame: the frame
  // after it has the next chunk's time.
  const Case cases[] = {{"60", 60, 3734, 58006}, {"30", 30, 1868, 58025}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    const std::string raw = dir_ + "/raw" + c.fps;
    const ToolRun r = capture({"--raw", raw, "--fps", c.fps, "--size", "16x16"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<FrameRow> rows = read_frame_rows(raw + "/frames.tsv");
    ASSERT_EQ(rows.size(), c.frames);
    EXPECT_EQ(rows.back().song_time_ms, c.last_song_time);
    EXPECT_GE(rows.back().song_time_ms, 58000u);
    EXPECT_LT(rows[rows.size() - 2].song_time_ms, 58000u);
    EXPECT_EQ(rows.back().image, 22);
    EXPECT_EQ(read_bytes(raw + "/video.rgb").size(), c.frames * 16 * 16 * 3);
    EXPECT_EQ(read_bytes(raw + "/audio.s16le").size(), c.frames * 44100 / c.rate * 4);
  }
}

TEST_F(DemoCapture, FramesShowTheImageTheTimeLineNames) {
  SKIP_UNLESS(offscreen_gl_problem());
  struct Case {
    uint32_t song_time_ms;
    int image;
    double shown;  // the flash level as the shader applies it: 0 inverse, 1 plain
  };
  // Beat b starts at b x 1000/3 ms; the flash level is 4 x the beat fraction up to beat 154.
  const Case cases[] = {
      {0, 0, 0.0},       // beat 0, fully inverted
      {83, 0, 0.996},    // 4 x 0.249: almost plain
      {84, 0, 1.0},      // 4 x 0.252, clamped
      {6999, 0, 1.0},    // the end of beat 20
      {7000, 3, 0.0},    // beat 21 begins, inverted
      {51666, 10, 1.0},  // the last millisecond of beat 154
      {51667, 21, 1.0},  // beat 155: no more flashes
      {58000, 22, 1.0},  // beat 174, the end
  };
  std::vector<uint32_t> case_times;
  for (const Case& c : cases) case_times.push_back(c.song_time_ms);
  const std::string times = comma_list(case_times);
  const std::string raw = dir_ + "/raw";
  const ToolRun r = capture({"--raw", raw, "--at-song-time", times});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<uint8_t> video = read_bytes(raw + "/video.rgb");
  ASSERT_EQ(video.size(), std::size(cases) * frame_bytes);

  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(::testing::Message() << c.song_time_ms << " ms");
    const std::vector<uint8_t> image = resampled_image(c.image);
    ASSERT_FALSE(image.empty());
    const uint8_t* frame = video.data() + i * frame_bytes;
    const FrameComparison result = frame_compare(frame, width, height, 3, image, c.shown, 1.0);
    EXPECT_EQ(result.wrong, 0) << result.first_wrong;
    EXPECT_GT(result.checked, width * height * 3 / 4);
    // 83 ms and 84 ms differ by 0.004 in the level.
    EXPECT_NEAR(result.fitted_level, c.shown, 0.0015);
  }
}

TEST_F(DemoCapture, SaysSoWhenFfmpegIsMissing) {
  const std::string out = dir_ + "/out.mp4";
  // A PATH of one empty directory: no ffmpeg anywhere on it.
  const std::string empty = root_ + "/empty";
  ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);
  const ToolRun r = capture({"-o", out, "--seconds", "1"}, {"PATH=" + empty});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("ffmpeg is not installed"), std::string::npos) << r.err;
  EXPECT_TRUE(names().empty());
}

TEST_F(DemoCapture, SaysSoWhenOpenGlCannotStart) {
  // glvnd finds no EGL vendor library through a list that names only a missing file.
  const std::string raw = dir_ + "/raw";
  const ToolRun r = capture({"--raw", raw, "--seconds", "1"},
                            {"__EGL_VENDOR_LIBRARY_FILENAMES=" + root_ + "/no-vendor.json"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("demo-capture: OpenGL cannot start: "), std::string::npos) << r.err;
  // Nothing was made before the context.
  EXPECT_TRUE(names().empty());
}

TEST_F(DemoCapture, FailingEncoderLeavesNothingBehind) {
  SKIP_UNLESS(offscreen_gl_problem());
  struct Case {
    const char* name;
    const char* script;  // what stands in for ffmpeg
    const char* message;
  };
  const Case cases[] = {
      // Gone before reading a frame: the frames cannot be written.
      {"exits at once", "#!/bin/sh\nexit 3\n", "cannot write the frames to ffmpeg"},
      // Reads everything, then fails.
      {"fails at the end", "#!/bin/sh\ncat >/dev/null\nexit 1\n", "ffmpeg failed (exit status 1)"},
  };
  const std::string bin = root_ + "/bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream script(bin + "/ffmpeg", std::ios::trunc);
      script << c.script;
    }
    ASSERT_EQ(chmod((bin + "/ffmpeg").c_str(), 0755), 0);
    const std::string out = dir_ + "/out.mp4";
    const ToolRun r = capture({"-o", out, "--seconds", "1", "--size", "64x36"},
                              {"PATH=" + bin + ":/usr/bin:/bin"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(names().empty());
  }
}

}  // namespace

namespace {

class KitCapture : public ToolTest {};

TEST_F(KitCapture, TheDemosOwnKitCapturesTheSameBytesAsTheDemoBuiltIn) {
  SKIP_UNLESS(offscreen_gl_problem());
  const std::vector<std::string> common = {"--seconds", "2", "--size", "320x180"};
  std::vector<std::string> built_in = {"--raw", dir_ + "/built-in"};
  std::vector<std::string> kit = {"--raw", dir_ + "/kit", "--kit", DEMO_ASSETS_DIR};
  built_in.insert(built_in.end(), common.begin(), common.end());
  kit.insert(kit.end(), common.begin(), common.end());
  ASSERT_EQ(capture(built_in).exit_code, 0);
  const ToolRun r = capture(kit);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* name : {"video.rgb", "audio.s16le", "frames.tsv"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> a = read_bytes(dir_ + "/built-in/" + name);
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == read_bytes(dir_ + "/kit/" + name));
  }
}

TEST_F(KitCapture, ABadKitIsRefusedBeforeAnythingIsWritten) {
  std::filesystem::create_directory(dir_ + "/kit");
  std::ofstream(dir_ + "/kit/kit.txt") << "title A kit\nmodule song.xm\n";
  for (const std::vector<std::string>& output :
       {std::vector<std::string>{"--raw", dir_ + "/raw"}, {"-o", dir_ + "/out.mp4"}}) {
    std::vector<std::string> args = output;
    args.insert(args.end(), {"--kit", dir_ + "/kit"});
    const ToolRun r = capture(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "demo-capture: " + dir_ + "/kit/kit.txt: no 'beat' line\n");
    EXPECT_EQ(names(), (std::set<std::string>{"kit"}));
  }
}

}  // namespace
