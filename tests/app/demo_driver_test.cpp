// The demo driver's three calls as a host makes them, on the tests' platform: the start-up
// and shutdown order, the frame loop following the sound device without a render thread,
// the end of the run, the quit request, and the start-ups that cannot draw or play.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/demo.h"
#include "app/time_line.h"
#include "audio/stream.h"
#include "tests/app/test_platform.h"
#include "tests/audio/test_device.h"
#include "tests/frame_compare.h"
#include "tests/render/gl_test_context.h"

namespace {

constexpr uint32_t bytes_per_frame = 4;

class DemoDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string problem = gl_test_context_acquire(gl_path_desktop);
    if (!problem.empty()) {
      if (std::getenv("CI") != nullptr) FAIL() << "no OpenGL context: " << problem;
      GTEST_SKIP() << "no OpenGL context: " << problem;
    }
    test_platform_reset();
  }
  void TearDown() override { audio_stop(); }

  // Starts the demo with the shader logs kept off the test's output; stderr is returned.
  bool start(Demo& demo, std::string& err) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const bool started = demo_start(demo);
    err = ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    return started;
  }
};

TEST_F(DemoDriver, FramesFollowTheDeviceWithoutAThreadAndEndAtTheEndTime) {
  for (const bool es : {false, true}) {
    SCOPED_TRACE(es ? "OpenGL ES" : "desktop OpenGL");
    const std::vector<uint32_t> ends = chunk_end_times(3300);
    ASSERT_EQ(ends.size(), 3300u);
    test_platform_reset();
    test_platform.es = es;
    // Frames of uneven lengths: some shorter than a chunk, some of several, some stalls of
    // a second and more, all within the buffer's two seconds. The device is where the
    // schedule says when each frame begins.
    const uint32_t steps[] = {0, 1000, 3536, 40000, 176400, 7, 200000, 17640, 300000};
    uint32_t position = 0;
    size_t frame = 0;
    std::vector<uint32_t> shown;
    test_platform.pump = [] { return false; };
    Demo demo{};
    std::string err;
    ASSERT_TRUE(start(demo, err)) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(test_device_calls(), "open prepare write");  // no thread
    EXPECT_EQ(test_platform.calls, "install construct open show context");
    EXPECT_EQ(test_platform.opened_width, 1280);
    EXPECT_EQ(test_platform.opened_height, 720);
    EXPECT_EQ(test_platform.title, "Afterimage");  // set before the window opens
    EXPECT_EQ(gl_path, es ? gl_path_es : gl_path_desktop);
    bool going = true;
    while (going) {
      position += steps[frame % std::size(steps)];
      test_device.position_bytes.store(position);
      going = demo_frame(demo);
      ++frame;
      const uint64_t chunk = position / bytes_per_frame / 884;
      ASSERT_LT(chunk, ends.size());
      // The frame shows the song time at the end of the chunk the device is playing.
      ASSERT_EQ(demo.song_time_ms, ends[chunk]) << "frame " << frame;
      shown.push_back(demo.song_time_ms);
      ASSERT_LT(frame, 10000u);
    }
    // Ended by the frame whose song time reached the end, which was presented.
    EXPECT_GE(shown.back(), 58000u);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_LT(shown[shown.size() - 2], 58000u);
    EXPECT_EQ(test_platform.swaps, static_cast<int64_t>(frame));
    demo_stop(demo);
    EXPECT_EQ(test_device_calls(), "open prepare write reset unprepare close");
    EXPECT_EQ(test_device.sleeps.load(), 0);
    EXPECT_EQ(test_platform.calls.substr(test_platform.calls.size() - 12), "pump destroy");
    EXPECT_EQ(demo.window, nullptr);
    EXPECT_EQ(demo.song, nullptr);
    EXPECT_EQ(position_table, nullptr);
  }
}

// The frame log's position must be the one the frame's song time was read with: a busy
// machine can hold a frame up for seconds between that read and the swap, and a position read
// after it made a right picture look a buffer behind.
TEST_F(DemoDriver, TheFrameLogGivesThePositionTheSongTimeWasReadWith) {
  // A name of this process's own: other runs of the suite may share the folder.
  const std::string path =
      ::testing::TempDir() + "demo_driver_frame_log_" + std::to_string(getpid()) + ".txt";
  ASSERT_EQ(setenv("DEMO_FRAME_LOG", path.c_str(), 1), 0);
  test_platform.threads = true;
  test_platform.pump = [] { return false; };
  // The device plays on by a second during each swap, and the render thread takes that in
  // before the next frame: three queries after the move, the poll of the second has ended.
  bool followed = true;
  test_platform.presented = [&followed] {
    test_device.position_bytes.fetch_add(176400);
    followed = followed && test_device_wait_queries(3);
  };
  Demo demo{};
  std::string err;
  ASSERT_TRUE(start(demo, err)) << err;
  test_device_release_threads();
  int64_t frames = 0;
  while (demo_frame(demo) && frames < 200) ++frames;
  demo_stop(demo);
  unsetenv("DEMO_FRAME_LOG");
  ASSERT_TRUE(followed) << "the render thread did not poll";

  const std::vector<uint32_t> ends = chunk_end_times(3300);
  FILE* log = fopen(path.c_str(), "rb");
  ASSERT_NE(log, nullptr) << path;
  long long ns = 0;
  uint32_t song_time_ms = 0;
  uint32_t position_bytes = 0;
  int64_t lines = 0;
  while (fscanf(log, "%lld %u %u", &ns, &song_time_ms, &position_bytes) == 3) {
    const uint32_t chunk = position_bytes / bytes_per_frame / 884;
    ASSERT_LT(chunk, ends.size());
    EXPECT_EQ(song_time_ms, ends[chunk]) << "line " << lines + 1 << ", position " << position_bytes;
    ++lines;
  }
  fclose(log);
  std::remove(path.c_str());
  // One line a presented frame, to the end of the song at a second a frame.
  EXPECT_EQ(lines, test_platform.swaps);
  EXPECT_GE(lines, 58);
}

TEST_F(DemoDriver, AQuitRequestEndsTheLoopAfterThatFrameIsPresented) {
  int pumps = 0;
  test_platform.pump = [&pumps] { return ++pumps == 3; };
  Demo demo{};
  std::string err;
  ASSERT_TRUE(start(demo, err)) << err;
  EXPECT_TRUE(demo_frame(demo));
  EXPECT_TRUE(demo_frame(demo));
  EXPECT_FALSE(demo_frame(demo));
  EXPECT_EQ(test_platform.swaps, 3);
  demo_stop(demo);
  EXPECT_EQ(test_platform.calls, "install construct open show context pump pump pump destroy");
}

TEST_F(DemoDriver, AContextThatCannotDrawStopsTheStartWithALineWhy) {
  test_platform.no_gl_functions = true;
  Demo demo{};
  std::string err;
  EXPECT_FALSE(start(demo, err));
  EXPECT_EQ(err, "Afterimage cannot draw: the OpenGL function glCreateProgram is missing\n");
  // The window is gone again, nothing else was made, and the sound device never opened.
  EXPECT_EQ(test_platform.calls, "install construct open show context destroy");
  EXPECT_EQ(test_device_calls(), "");
  EXPECT_EQ(demo.window, nullptr);
  EXPECT_EQ(demo.song, nullptr);
  EXPECT_EQ(position_table, nullptr);
}

TEST_F(DemoDriver, WithoutASoundDeviceTheDemoRunsSilentlyAtSongTimeZero) {
  struct Case {
    const char* audio_error;
    const char* said;
  };
  const Case cases[] = {{"no sound card", "Afterimage: no sound: no sound card\n"}, {nullptr, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    test_platform_reset();
    test_platform.no_device = true;
    test_platform.audio_error = c.audio_error;
    int pumps = 0;
    test_platform.pump = [&pumps] { return ++pumps == 4; };
    Demo demo{};
    std::string err;
    ASSERT_TRUE(start(demo, err));
    EXPECT_EQ(err, c.said);
    test_device.position_bytes.store(100000);
    while (demo_frame(demo)) EXPECT_EQ(demo.song_time_ms, 0u);
    EXPECT_EQ(demo.song_time_ms, 0u);
    EXPECT_EQ(test_device.position_queries.load(), 0);
    demo_stop(demo);
    EXPECT_EQ(test_device_calls(), "open");
  }
}

}  // namespace
