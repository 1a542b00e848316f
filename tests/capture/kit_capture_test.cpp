// The example kit captured to raw frames and sound with demo-capture --kit: every frame shows
// the kit's picture at the level its time line gives, the flashes start on the first frame
// that can show each drum note, and the sound is xm-render's of the kit's module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/capture/capture_test_util.h"
#include "tests/frame_compare.h"
#include "tools/kit/kit_load.h"

namespace {

constexpr int width = 320;
constexpr int height = 180;
constexpr int fps = 60;
constexpr size_t frame_bytes = static_cast<size_t>(width) * height * 3;
constexpr double chunk_seconds = 884.0 / 44100.0;

class KitVideo : public ToolTest {};

TEST_F(KitVideo, FramesFollowTheKitsTimeLineAndFlashOnItsDrumNotes) {
  SKIP_UNLESS(offscreen_gl_problem());
  std::string error;
  const std::unique_ptr<LoadedKit> kit = kit_load(EXAMPLE_KIT_DIR, error);
  ASSERT_NE(kit, nullptr) << error;
  const TimeLine& line = kit->time_line;
  ASSERT_EQ(line.flash_kind, flash_onsets);

  const std::string raw = dir_ + "/raw";
  const ToolRun r = capture({"--kit", EXAMPLE_KIT_DIR, "--raw", raw, "--size", "320x180"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<FrameRow> rows = read_frame_rows(raw + "/frames.tsv");
  const std::vector<uint8_t> video = read_bytes(raw + "/video.rgb");
  ASSERT_EQ(video.size(), rows.size() * frame_bytes);
  // The run ends with the first frame whose song time reaches the kit's end.
  ASSERT_GE(rows.size(), 2u);
  EXPECT_GE(rows.back().song_time_ms, line.end_ms);
  EXPECT_LT(rows[rows.size() - 2].song_time_ms, line.end_ms);

  // Every frame: the picture of its song time, at its flash level, whole in the 16:9 frame:
  // the kit's 4:3 pictures 240 pixels wide, black bars of 40 beside them.
  const PixelBox screen{0, 0, width, height};
  const PixelBox box{40, 0, 240, 180};
  ASSERT_EQ(kit->show.screen.fit, picture_fit);
  std::vector<std::vector<uint8_t>> pictures;
  for (const auto& png : kit->pictures) {
    pictures.push_back(resampled_png(png.data(), static_cast<int32_t>(png.size())));
  }
  std::vector<double> levels;
  for (size_t k = 0; k < rows.size(); ++k) {
    const FrameChoice choice = frame_choice(line, rows[k].song_time_ms);
    const double shown = std::min(1.0, static_cast<double>(choice.flash_level));
    const FrameComparison c = frame_compare_in_box(
        video.data() + k * frame_bytes, width, height, 3,
        pictures[static_cast<size_t>(choice.image_index)], shown, 1.0, box, screen);
    ASSERT_EQ(c.wrong, 0) << "frame " << k << ", song time " << rows[k].song_time_ms << "\n"
                          << c.first_wrong;
    levels.push_back(c.fitted_level);
  }

  // Each drum note: the flash shows, nearly inverted, on the first frame whose song time
  // reaches the note's, which is within a frame of when the note sounds.
  double earliest = 1.0;
  double latest = -1.0;
  for (const KitOnset& onset : kit->pass.onsets) {
    if (onset.song_time_ms >= line.end_ms) break;
    const auto first = std::find_if(rows.begin(), rows.end(), [&](const FrameRow& row) {
      return row.song_time_ms >= onset.song_time_ms;
    });
    ASSERT_NE(first, rows.end());
    const size_t k = static_cast<size_t>(first - rows.begin());
    SCOPED_TRACE(testing::Message() << "onset at " << onset.song_time_ms << " ms, frame " << k);
    EXPECT_LT(levels[k], 0.35);  // the flash has just begun: mostly the inverse
    if (k > 0) {
      EXPECT_GT(levels[k - 1], levels[k]);
    }
    const double offset = static_cast<double>(k) / fps - static_cast<double>(onset.frame) / 44100.0;
    EXPECT_GT(offset, -chunk_seconds);
    EXPECT_LE(offset, 1.0 / fps + 1e-9);
    earliest = std::min(earliest, offset);
    latest = std::max(latest, offset);
  }
  std::printf("flash frames against their drum notes: %+.1f to %+.1f ms (%zu notes)\n",
              earliest * 1000.0, latest * 1000.0, kit->pass.onsets.size());

  // The sound is the stream's own: what xm-render makes of the module, from its first frame.
  const std::string wav = dir_ + "/song.wav";
  const ToolRun render = run(
      XM_RENDER_PATH, {std::string(EXAMPLE_KIT_DIR) + "/song.xm", "-o", wav, "--seconds", "20"});
  ASSERT_EQ(render.exit_code, 0) << render.err;
  const std::vector<uint8_t> rendered = read_bytes(wav);
  const std::vector<uint8_t> sound = read_bytes(raw + "/audio.s16le");
  ASSERT_GT(sound.size(), 0u);
  ASSERT_GE(rendered.size(), 44 + sound.size());
  EXPECT_TRUE(std::equal(sound.begin(), sound.end(), rendered.begin() + 44));
}

// A kit whose picture holds still, so that only its scopes change: a frame asked for by song
// time is the video's frame of that song time, its scopes those of the chunk that reaches it,
// whatever order the times come in; one past the end has the end's.
TEST_F(KitVideo, FramesAskedForBySongTimeHaveTheScopesOfTheChunkThatReachesIt) {
  SKIP_UNLESS(offscreen_gl_problem());
  const std::string example = EXAMPLE_KIT_DIR;
  const std::string text = "title Scopes\nmodule " + example + "/song.xm\npicture dusk " + example +
                           "/dusk.png\nbeat 500 ms\nbeats 0-end dusk\nend 3 s\nscopes 1,3-5 row\n";
  write_bytes(dir_ + "/kit.txt", std::vector<uint8_t>(text.begin(), text.end()));
  constexpr int small_width = 160;
  constexpr int small_height = 90;
  constexpr size_t small = static_cast<size_t>(small_width) * small_height * 3;
  const std::string raw = dir_ + "/raw";
  const ToolRun r = capture({"--kit", dir_, "--raw", raw, "--size", "160x90"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<FrameRow> rows = read_frame_rows(raw + "/frames.tsv");
  const std::vector<uint8_t> video = read_bytes(raw + "/video.rgb");
  ASSERT_EQ(video.size(), rows.size() * small);
  ASSERT_GT(rows.size(), 150u);
  const auto frame = [&](const std::vector<uint8_t>& bytes, size_t k) {
    return std::vector<uint8_t>(bytes.begin() + static_cast<long>(k * small),
                                bytes.begin() + static_cast<long>((k + 1) * small));
  };
  // Out of order, and one chunk's two frames (at 60 frames a second some chunks of 20 ms
  // hold two).
  size_t twice = 60;
  while (twice + 1 < rows.size() && rows[twice].chunk != rows[twice + 1].chunk) ++twice;
  ASSERT_LT(twice + 1, rows.size());
  const size_t picked[] = {150, 10, twice, twice + 1, rows.size() - 1};
  std::string times;
  for (size_t k : picked) times += std::to_string(rows[k].song_time_ms) + ",";
  times += "999999";
  const std::string at = dir_ + "/at";
  const ToolRun r2 =
      capture({"--kit", dir_, "--raw", at, "--size", "160x90", "--at-song-time", times});
  ASSERT_EQ(r2.exit_code, 0) << r2.err;
  const std::vector<uint8_t> frames = read_bytes(at + "/video.rgb");
  ASSERT_EQ(frames.size(), (std::size(picked) + 1) * small);
  for (size_t i = 0; i < std::size(picked); ++i) {
    SCOPED_TRACE(testing::Message()
                 << "frame " << picked[i] << ", song time " << rows[picked[i]].song_time_ms);
    EXPECT_TRUE(frame(frames, i) == frame(video, picked[i]));
  }
  EXPECT_TRUE(frame(frames, std::size(picked)) == frame(video, rows.size() - 1));
  // The picture holds still: the frames differ by their scopes alone, or the above proves
  // nothing.
  EXPECT_FALSE(frame(video, 10) == frame(video, 150));
}

}  // namespace
