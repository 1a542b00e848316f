// The demo's start-up between the GL context and the sound, and its frames, on a real
// context of each GL path: every frame shows the decoded image the time line names at the
// flash level it names, and both paths draw the same pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/demo.h"
#include "app/image_table.h"
#include "app/show.h"
#include "app/time_line.h"
#include "audio/stream.h"
#include "render/gl_entry_points.h"
#include "tests/frame_compare.h"
#include "tests/render/gl_test_context.h"

namespace {

struct Case {
  uint32_t song_time_ms;
  int image;
  double shown;  // the flash level as the shader applies it: 0 inverse, 1 plain
};

// Beat b starts at b x 1000/3 ms; the flash level is 4 x the beat fraction up to beat 154.
const Case cases[] = {
    {0, 0, 0.0},       // beat 0, fully inverted
    {42, 0, 0.504},    // 4 x 0.126: half way
    {83, 0, 0.996},    // almost plain
    {7000, 3, 0.0},    // beat 21 begins, inverted
    {51667, 21, 1.0},  // beat 155: no more flashes
    {58000, 22, 1.0},  // the end
};

// Each frame as the demo draws it for the case's song time, read back bottom row first.
std::vector<std::vector<uint8_t>> draw_cases(GlPath path, bool flashes_off = false) {
  std::vector<std::vector<uint8_t>> frames;
  const std::string problem = gl_test_context_acquire(path);
  if (!problem.empty()) {
    ADD_FAILURE() << "no OpenGL context: " << problem;
    return frames;
  }
  Demo demo{};
  demo.flashes_off = flashes_off;
  ::testing::internal::CaptureStdout();  // the shader logs
  const char* load_problem =
      demo_load(demo, test_frame_width, test_frame_height, gl_test_proc_lookup);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(load_problem, nullptr) << load_problem;
  EXPECT_EQ(gl_path, path);
  EXPECT_NE(demo.song, nullptr);
  if (load_problem != nullptr) return frames;
  for (const Case& c : cases) {
    demo_draw(demo, c.song_time_ms);
    frames.push_back(gl_test_read_frame());
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  demo_unload(demo);
  EXPECT_EQ(demo.song, nullptr);
  for (const ImageEntry& entry : image_table) EXPECT_EQ(entry.image_texture, nullptr);
  return frames;
}

}  // namespace

TEST(DemoContent, FramesShowTheImageTheTimeLineNamesOnBothPaths) {
  if (!gl_test_context_acquire(gl_path_desktop).empty() && std::getenv("CI") == nullptr) {
    GTEST_SKIP() << "no OpenGL context";
  }
  const std::vector<std::vector<uint8_t>> desktop = draw_cases(gl_path_desktop);
  const std::vector<std::vector<uint8_t>> es = draw_cases(gl_path_es);
  ASSERT_EQ(desktop.size(), std::size(cases));
  ASSERT_EQ(es.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(::testing::Message() << c.song_time_ms << " ms");
    const FrameChoice choice = frame_choice(c.song_time_ms);
    ASSERT_EQ(choice.image_index, c.image);
    EXPECT_NEAR(std::fmin(choice.flash_level, 1.0f), c.shown, 0.002);
    const std::vector<uint8_t> image = resampled_image(c.image);
    ASSERT_FALSE(image.empty());
    const double level = std::fmin(choice.flash_level, 1.0f);
    const int checked = check_flash_frame(desktop[i], image, level, 1, "desktop: ");
    EXPECT_EQ(check_flash_frame(es[i], image, level, 1, "es: "), checked);
    // Every pixel, those on texel edges too.
    size_t apart = 0;
    for (size_t at = 0; at < desktop[i].size(); ++at) {
      if (std::abs(desktop[i][at] - es[i][at]) > 1) ++apart;
    }
    EXPECT_EQ(apart, 0u);
    EXPECT_GT(checked, test_frame_width * test_frame_height * 3 / 4);
  }
}

// The viewer's flash-free run: the same images at the same song times, each plain.
TEST(DemoContent, WithoutFlashesEveryFrameShowsThePlainImage) {
  if (!gl_test_context_acquire(gl_path_desktop).empty() && std::getenv("CI") == nullptr) {
    GTEST_SKIP() << "no OpenGL context";
  }
  const std::vector<std::vector<uint8_t>> frames = draw_cases(gl_path_desktop, true);
  ASSERT_EQ(frames.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(::testing::Message() << cases[i].song_time_ms << " ms");
    const std::vector<uint8_t> image = resampled_image(cases[i].image);
    ASSERT_FALSE(image.empty());
    EXPECT_GT(check_flash_frame(frames[i], image, 1.0, 1, "calm: "),
              test_frame_width * test_frame_height * 3 / 4);
  }
}

// A show that fades: its frames darken over the fade on both paths, black at the end, and the
// sound's fade is set to the same song times; a show without one clears it again.
TEST(DemoContent, AShowsFadeDarkensItsFramesOnBothPathsAndSetsTheSoundsFade) {
  if (!gl_test_context_acquire(gl_path_desktop).empty() && std::getenv("CI") == nullptr) {
    GTEST_SKIP() << "no OpenGL context";
  }
  TimeLine line = *linked_show.time_line;
  line.fade_ms = 1000.0;
  Show show = linked_show;
  show.time_line = &line;
  for (const GlPath path : {gl_path_desktop, gl_path_es}) {
    SCOPED_TRACE(path == gl_path_es ? "es" : "desktop");
    ASSERT_EQ(gl_test_context_acquire(path), "");
    Demo demo{};
    demo.show = &show;
    ::testing::internal::CaptureStdout();  // the shader logs
    const char* problem = demo_load(demo, test_frame_width, test_frame_height, gl_test_proc_lookup);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(problem, nullptr) << problem;
    EXPECT_EQ(sound_fade.start_ms, 57000.0);
    EXPECT_EQ(sound_fade.end_ms, 58000.0);
    // Past the flashes, beat 171 on: image 22, plain, then half as bright, then black.
    demo_draw(demo, 57000);
    const std::vector<uint8_t> plain = gl_test_read_frame();
    demo_draw(demo, 57500);
    const std::vector<uint8_t> half = gl_test_read_frame();
    demo_draw(demo, 58000);
    const std::vector<uint8_t> end = gl_test_read_frame();
    demo_unload(demo);
    const std::vector<uint8_t> image = resampled_image(22);
    ASSERT_FALSE(image.empty());
    EXPECT_GT(check_flash_frame(plain, image, 1.0, 1, "plain: "),
              test_frame_width * test_frame_height * 3 / 4);
    ASSERT_EQ(half.size(), plain.size());
    size_t off = 0;
    for (size_t at = 0; at < plain.size(); ++at) {
      const bool alpha = at % 4 == 3;
      const double expected = alpha ? 255.0 : plain[at] * 0.5;
      if (std::fabs(half[at] - expected) > 1.0) ++off;
      if (end[at] != (alpha ? 255 : 0)) ++off;
    }
    EXPECT_EQ(off, 0u);
  }
  Demo own{};
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(demo_load(own, test_frame_width, test_frame_height, gl_test_proc_lookup), nullptr);
  ::testing::internal::GetCapturedStdout();
  demo_unload(own);
  EXPECT_EQ(sound_fade.start_ms, 0.0);
  EXPECT_EQ(sound_fade.end_ms, 0.0);
}
