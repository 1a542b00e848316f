// sound_compare and position_check on captures made here from the demo's own stream: what
// the environment does (silence, dropped frames, a chunk from the next lap that the device's
// position explains) passes and is reported; what the demo would get wrong does not.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/settings.h"
#include "tests/e2e/chunk_times.h"
#include "tests/tool_run.h"

namespace {

namespace fs = std::filesystem;

struct Frame {
  int16_t left;
  int16_t right;
};
using Frames = std::vector<Frame>;

constexpr int64_t rate = 44100;
constexpr int64_t lead_in = 10'000;  // the server's silence before the stream
constexpr int64_t chunk = 884;
constexpr int64_t lap = 88'400;

Frames silence(int64_t n) { return Frames(static_cast<size_t>(n), Frame{0, 0}); }

Frames slice(const Frames& f, int64_t from, int64_t to) {
  return Frames(f.begin() + from, f.begin() + to);
}

Frames operator+(Frames a, const Frames& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class SoundJudge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "sound_judge_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = new std::string(pattern);
    // The stream the demo plays, as xm-render makes it; well past the end of the run.
    const ToolRun r = run_tool(
        XM_RENDER_PATH, {MODULE_PATH, "--seconds", "66", "-o", *dir_ + "/reference.wav"}, *dir_);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<uint8_t> wav = read_bytes(*dir_ + "/reference.wav");
    ASSERT_GT(wav.size(), 44u);
    const std::vector<uint8_t> raw = wav_sound(wav);
    write_bytes(*dir_ + "/reference.raw", raw);
    stream_ = new Frames(raw.size() / 4);
    for (size_t i = 0; i < stream_->size(); ++i) {
      (*stream_)[i].left = static_cast<int16_t>(raw[i * 4] | raw[i * 4 + 1] << 8);
      (*stream_)[i].right = static_cast<int16_t>(raw[i * 4 + 2] | raw[i * 4 + 3] << 8);
    }
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(*dir_, ignored);
    delete dir_;
    delete stream_;
  }

  static const Frames& stream() { return *stream_; }
  static int64_t length() { return static_cast<int64_t>(stream_->size()); }

  // sound_compare on this capture.
  ToolRun compare(const Frames& capture) {
    std::vector<uint8_t> bytes;
    for (const Frame& f : capture) {
      for (int16_t v : {f.left, f.right}) {
        bytes.push_back(static_cast<uint8_t>(v & 0xff));
        bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
      }
    }
    write_bytes(*dir_ + "/capture.raw", bytes);
    const ToolRun r =
        run_tool(SOUND_COMPARE_PATH,
                 {*dir_ + "/capture.raw", *dir_ + "/reference.raw", "58000", "500"}, *dir_);
    write_bytes(*dir_ + "/sound.txt", std::vector<uint8_t>(r.out.begin(), r.out.end()));
    return r;
  }

  static std::string* dir_;
  static Frames* stream_;
};

std::string* SoundJudge::dir_ = nullptr;
Frames* SoundJudge::stream_ = nullptr;

TEST_F(SoundJudge, TellsTheEnvironmentFromTheStream) {
  const Frames& s = stream();
  const int64_t a = 20 * rate;  // where things happen: 20 s into the stream
  const int64_t k = a / chunk;  // the chunk there
  // Frames kept, then dropped, as a server catching up after an underrun does.
  Frames drops = slice(s, 0, a);
  int64_t at = a;
  for (int i = 0; i < 5; ++i, at += 1764) drops = drops + slice(s, at, at + 1023);
  drops = drops + slice(s, at, length());
  Frames next_lap = s;
  Frames negated = s;
  for (int64_t i = k * chunk; i < (k + 3) * chunk; ++i) {
    next_lap[static_cast<size_t>(i)] = s[static_cast<size_t>(i + lap)];
    negated[static_cast<size_t>(i)] = {static_cast<int16_t>(-s[static_cast<size_t>(i)].left - 1),
                                       static_cast<int16_t>(-s[static_cast<size_t>(i)].right - 1)};
  }
  struct Case {
    const char* what;
    Frames capture;
    int exit_code;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"the stream as it was", silence(lead_in) + s, 0, "but for 0 gap(s)"},
      {"1.2 s of silence put in",
       silence(lead_in) + slice(s, 0, a) + silence(rate * 6 / 5) + slice(s, a, length()), 0,
       "1200.00 ms of silence, 0 frames of the stream missing"},
      {"silence in the place of dropped frames",
       silence(lead_in) + slice(s, 0, a) + silence(4410) + slice(s, a + 3000, length()), 0,
       "100.00 ms of silence, 3000 frames of the stream missing"},
      {"frames dropped without silence", silence(lead_in) + drops, 0,
       "0.00 ms of silence, 741 frames of the stream missing"},
      {"three chunks from the next lap", silence(lead_in) + next_lap, 3, ", 2652 frames, lap +1"},
      {"three chunks of other sound", silence(lead_in) + negated, 1,
       "the capture differs from the reference"},
      {"a chunk heard twice", silence(lead_in) + slice(s, 0, a) + slice(s, a - chunk, length()), 1,
       "the capture differs from the reference"},
      {"the stream cut short at 30 s", silence(lead_in) + slice(s, 0, 30 * rate), 1,
       "that is less than"},
  };
  for (const Case& c : cases) {
    const ToolRun r = compare(c.capture);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.what << "\n" << r.out;
  }
}

TEST_F(SoundJudge, TheDevicePositionExplainsALapStretchOnlyWhenItRanAhead) {
  const Frames& s = stream();
  const int64_t k = 20 * rate / chunk;
  Frames next_lap = s;
  for (int64_t i = k * chunk; i < (k + 1) * chunk; ++i) {
    next_lap[static_cast<size_t>(i)] = s[static_cast<size_t>(i + lap)];
  }
  ASSERT_EQ(compare(silence(lead_in) + next_lap).exit_code, 3);

  audio_compute_settings();
  const std::vector<int32_t> times = chunk_end_times(static_cast<int32_t>(length() / chunk));
  ASSERT_FALSE(times.empty());
  // The sink plays the capture in real time from 0 ns, one line every 10 ms.
  std::string sink;
  for (int64_t ms = 10; ms <= 70'000; ms += 10) {
    sink += std::to_string(ms * 1'000'000) + " " + std::to_string(ms * rate / 1000 * 4) + "\n";
  }
  write_bytes(*dir_ + "/sink.txt", {sink.begin(), sink.end()});
  // One frame every 5 ms, showing the chunk at the device's position, which is `ahead_ms`
  // ahead of the sink (or, with a picture shift, a chunk more or less than it).
  const auto frame_log = [&](int64_t ahead_ms, int64_t picture_shift) {
    std::string log;
    for (int64_t ms = 5; ms < 65'000; ms += 5) {
      const int64_t position = (ms + ahead_ms) * rate / 1000 - lead_in;
      if (position <= 0) continue;
      const int64_t shown = position / chunk + picture_shift;
      if (shown < 0 || shown >= static_cast<int64_t>(times.size())) continue;
      log += std::to_string(ms * 1'000'000) + " " +
             std::to_string(times[static_cast<size_t>(shown)]) + " " +
             std::to_string(position * 4) + "\n";
    }
    write_bytes(*dir_ + "/frames.log", {log.begin(), log.end()});
  };
  struct Case {
    const char* what;
    int64_t ahead_ms;
    int64_t picture_shift;
    int exit_code;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"the device 100 ms ahead of the sound", 100, 0, 0, "(next lap): explained"},
      {"the device 10 ms behind the sound", -10, 0, 1, "(next lap): NOT explained"},
      {"the picture a chunk behind", 100, -1, 0, "1: "},
      {"the picture a chunk ahead of the device", 100, 1, 1, "ahead: 1"},
  };
  for (const Case& c : cases) {
    frame_log(c.ahead_ms, c.picture_shift);
    const ToolRun r =
        run_tool(POSITION_CHECK_PATH,
                 {*dir_ + "/frames.log", *dir_ + "/sink.txt", *dir_ + "/sound.txt"}, *dir_);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.what << "\n" << r.out;
  }
}

}  // namespace
