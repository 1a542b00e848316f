// Kits on the viewer's clock, measured in what demo-capture --kit shows and plays: a beat of
// 500 ms flashes every 500 ms of the video, an end at 30 s ends the video there, and a fade
// darkens the picture and quiets the sound over its last second. The video's clock is its
// frame count (frame k is shown at k / 60 s) and the sound's its sample count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/time_line.h"
#include "tests/capture/capture_test_util.h"
#include "tests/frame_compare.h"
#include "tools/kit/kit_load.h"

namespace {

// Small, and with pixel centres off the texels' edges, where the comparison looks.
constexpr int width = 80;
constexpr int height = 44;
constexpr int fps = 60;
constexpr size_t frame_bytes = static_cast<size_t>(width) * height * 3;
constexpr int64_t frames_a_second = 44100;

class KitClock : public ToolTest {
 protected:
  // A kit of the example's song and one of its pictures, with these lines after them.
  void make_kit(const std::string& lines) {
    const std::string example = EXAMPLE_KIT_DIR;
    write_text(dir_ + "/kit.txt", "title Clock\nmodule " + example + "/song.xm\npicture dusk " +
                                      example + "/dusk.png\nbeats 0-end dusk\n" +
                                      // The whole frame is the picture: these tests are of time.
                                      "pictures stretch\naspect any\n" + lines);
  }
  static void write_text(const std::string& path, const std::string& text) {
    write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
  }
};

TEST_F(KitClock, BeatsOf500MsFlashEvery500MsOfTheVideoAndAnEndAt30SecondsEndsItThere) {
  SKIP_UNLESS(offscreen_gl_problem());
  make_kit("beat 500 ms\nflash every beat\nend 30000 ms\n");
  std::string error;
  const std::unique_ptr<LoadedKit> kit = kit_load(dir_, error);
  ASSERT_NE(kit, nullptr) << error;
  const TimeLine& line = kit->time_line;

  const std::string raw = dir_ + "/raw";
  const ToolRun r = capture({"--kit", dir_, "--raw", raw, "--size", "80x44"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<FrameRow> rows = read_frame_rows(raw + "/frames.tsv");
  const std::vector<uint8_t> video = read_bytes(raw + "/video.rgb");
  ASSERT_EQ(video.size(), rows.size() * frame_bytes);

  // The end: 30 s of frames and the end's frame, within a frame.
  ASSERT_GE(rows.size(), 2u);
  const int64_t end_frame = static_cast<int64_t>(rows.size()) - 1;
  EXPECT_LE(std::abs(end_frame - 30 * fps), 1) << "the end's frame is " << end_frame;

  // Every frame shows what the time line gives for its song time.
  const std::vector<uint8_t> picture =
      resampled_png(kit->pictures[0].data(), static_cast<int32_t>(kit->pictures[0].size()));
  std::vector<double> levels;
  for (size_t k = 0; k < rows.size(); ++k) {
    const FrameChoice choice = frame_choice(line, rows[k].song_time_ms);
    const double shown = std::min(1.0, static_cast<double>(choice.flash_level));
    const FrameComparison c =
        frame_compare(video.data() + k * frame_bytes, width, height, 3, picture, shown, 1.0);
    ASSERT_GT(c.checked, 0);
    ASSERT_EQ(c.wrong, 0) << "frame " << k << "\n" << c.first_wrong;
    levels.push_back(c.fitted_level);
  }

  // Each beat's flash: the first frame of the beat is the inverse, the frame before it plain,
  // within a frame of the beat's clock time, and a beat after the last one's.
  int64_t earliest = INT64_MAX;
  int64_t latest = INT64_MIN;
  int64_t previous = 0;
  for (int32_t n = 1; n * 500 < 30000; ++n) {
    SCOPED_TRACE(testing::Message() << "beat " << n);
    const auto first = std::find_if(rows.begin(), rows.end(), [&](const FrameRow& row) {
      return beat_position(line, row.song_time_ms).beat >= n;
    });
    ASSERT_NE(first, rows.end());
    const int64_t k = first - rows.begin();
    EXPECT_LT(levels[static_cast<size_t>(k)], 0.35);
    EXPECT_GT(levels[static_cast<size_t>(k) - 1], 0.9);
    const int64_t off = k - int64_t{n} * fps / 2;
    EXPECT_LE(std::abs(off), 1) << "flash on frame " << k;
    EXPECT_LE(std::abs(k - previous - fps / 2), 1) << "flash on frame " << k;
    earliest = std::min(earliest, off);
    latest = std::max(latest, off);
    previous = k;
  }
  std::printf(
      "beats of 500 ms: flashes %+lld to %+lld frames from the clock's beats; the end's "
      "frame %lld (%.3f s)\n",
      static_cast<long long>(earliest), static_cast<long long>(latest),
      static_cast<long long>(end_frame), static_cast<double>(end_frame) / fps);
}

// The sum of the magnitudes of the values from..to: how loud that stretch is.
double loudness(const std::vector<int16_t>& pcm, size_t from, size_t to) {
  double sum = 0.0;
  for (size_t i = from; i < to && i < pcm.size(); ++i) sum += std::abs(static_cast<double>(pcm[i]));
  return sum;
}

std::vector<int16_t> values_of(const std::vector<uint8_t>& bytes, size_t skip) {
  std::vector<int16_t> values;
  for (size_t i = skip; i + 1 < bytes.size(); i += 2) {
    values.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
  }
  return values;
}

TEST_F(KitClock, AFadeDarkensThePictureAndQuietsTheSoundOverItsLastSecond) {
  SKIP_UNLESS(offscreen_gl_problem());
  make_kit("beat 500 ms\nflash none\nend 3 s\nfade 1 s\n");
  std::string error;
  const std::unique_ptr<LoadedKit> kit = kit_load(dir_, error);
  ASSERT_NE(kit, nullptr) << error;
  const TimeLine& line = kit->time_line;
  ASSERT_GT(line.fade_ms, 900.0);

  const std::string raw = dir_ + "/raw";
  const ToolRun r = capture({"--kit", dir_, "--raw", raw, "--size", "80x44"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<FrameRow> rows = read_frame_rows(raw + "/frames.tsv");
  const std::vector<uint8_t> video = read_bytes(raw + "/video.rgb");
  ASSERT_EQ(video.size(), rows.size() * frame_bytes);
  ASSERT_GE(rows.size(), 3u * fps);

  // The picture: as it is up to the fade, then at the fade's level, black at the end.
  const auto frame_sum = [&](size_t k) {
    double sum = 0.0;
    for (size_t i = 0; i < frame_bytes; ++i) sum += video[k * frame_bytes + i];
    return sum;
  };
  const double plain = frame_sum(0);
  ASSERT_GT(plain, 0.0);
  int fading = 0;
  for (size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "frame " << k << ", song time " << rows[k].song_time_ms);
    const float level = frame_choice(line, rows[k].song_time_ms).fade_level;
    if (k * 1000 < static_cast<size_t>(fps) * 1980) {
      // Before the fade, less a chunk the picture runs ahead: the picture as it is.
      ASSERT_EQ(level, 1.0f);
      ASSERT_TRUE(std::equal(video.begin(), video.begin() + frame_bytes,
                             video.begin() + static_cast<ptrdiff_t>(k * frame_bytes)));
    }
    if (level > 0.0f && level < 1.0f) ++fading;
    EXPECT_NEAR(frame_sum(k) / plain, level, 0.02);
  }
  EXPECT_EQ(frame_choice(line, rows.back().song_time_ms).fade_level, 0.0f);
  EXPECT_EQ(frame_sum(rows.size() - 1), 0.0);
  EXPECT_GT(fading, fps * 9 / 10);  // about a second of frames

  // The sound: the module's up to the fade, then quieter, silent from the end's chunk on.
  const std::string wav = dir_ + "/song.wav";
  const ToolRun render =
      run(XM_RENDER_PATH, {std::string(EXAMPLE_KIT_DIR) + "/song.xm", "-o", wav, "--seconds", "5"});
  ASSERT_EQ(render.exit_code, 0) << render.err;
  const std::vector<int16_t> reference = values_of(wav_sound(read_bytes(wav)), 0);
  const std::vector<int16_t> sound = values_of(read_bytes(raw + "/audio.s16le"), 0);
  ASSERT_GT(sound.size(), size_t{3} * frames_a_second * 2);
  ASSERT_GE(reference.size(), sound.size());
  // Clock 2 s is frame 88,200, in chunk 99 (from frame 87,516): the sound's fade starts once
  // the song time passes that chunk's, as it ends.
  const size_t fade_start = 99 * 884 * 2;
  EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + fade_start, reference.begin()));
  for (size_t i = fade_start; i < sound.size(); ++i) {
    ASSERT_LE(std::abs(sound[i]), std::abs(reference[i])) << "value " << i;
  }
  // Half way through, about half as loud; clock 3 s is in chunk 149, which ends at frame
  // 132,600: silence after it.
  const size_t half = static_cast<size_t>(frames_a_second) * 5 / 2 * 2;
  const size_t tenth = static_cast<size_t>(frames_a_second) / 10 * 2;
  const double ratio =
      loudness(sound, half - tenth, half + tenth) / loudness(reference, half - tenth, half + tenth);
  EXPECT_NEAR(ratio, 0.5, 0.05);
  const size_t end = 150 * 884 * 2;
  EXPECT_EQ(loudness(sound, end, sound.size()), 0.0);
  std::printf("fade: %d frames between plain and black; the sound at 2.5 s %.3f of the song's\n",
              fading, ratio);
}

}  // namespace
