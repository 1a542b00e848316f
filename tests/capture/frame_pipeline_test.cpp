// The capture's frame pipeline against a real GL context: every frame comes out whole, top
// row first and in order, whatever the number of frames in flight; a failed write stops the
// drawing and says why.
#include "tools/demo-capture/frame_pipeline.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "tests/render/gl_test_context.h"

namespace {

constexpr int32_t width = 48;
constexpr int32_t height = 20;
constexpr int32_t band_rows = 3;  // drawn at the top of each frame

struct Colour {
  uint8_t r, g, b;
};

Colour background(int64_t i) {
  return {static_cast<uint8_t>(10 * i + 5), static_cast<uint8_t>(200 - 7 * i), 51};
}
Colour band(int64_t i) { return {255, static_cast<uint8_t>(3 * i), 102}; }

void clear_to(Colour c) {
  glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

// Frame i: the background, and a band across its top rows (GL's last rows).
void draw(int64_t i) {
  glDisable(GL_SCISSOR_TEST);
  clear_to(background(i));
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, height - band_rows, width, band_rows);
  clear_to(band(i));
  glDisable(GL_SCISSOR_TEST);
}

std::vector<uint8_t> expected_frame(int64_t i) {
  std::vector<uint8_t> frame;
  for (int32_t y = 0; y < height; ++y) {
    const Colour c = y < band_rows ? band(i) : background(i);
    for (int32_t x = 0; x < width; ++x) frame.insert(frame.end(), {c.r, c.g, c.b});
  }
  return frame;
}

using FramePipelineTest = GlTest;

TEST_F(FramePipelineTest, FramesComeOutWholeTopRowFirstInOrder) {
  for (int64_t count : {0, 1, 2, 3, 8}) {
    SCOPED_TRACE(count);
    std::vector<std::vector<uint8_t>> written;
    std::vector<int64_t> drawn;
    FramePipelineJob job{};
    job.width = width;
    job.height = height;
    job.frame_count = count;
    job.draw = draw;
    job.write = [&](const uint8_t* bytes, size_t length) {
      written.emplace_back(bytes, bytes + length);
      return true;
    };
    job.drawn = [&](int64_t i) { drawn.push_back(i); };
    ASSERT_TRUE(frame_pipeline_run(job));
    ASSERT_EQ(written.size(), static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(written[i] == expected_frame(i));
      EXPECT_EQ(drawn[i], i);
    }
    EXPECT_NO_GL_ERROR();
  }
}

TEST_F(FramePipelineTest, AFailedWriteStopsTheDrawingAndKeepsItsError) {
  int64_t draws = 0;
  int64_t writes = 0;
  FramePipelineJob job{};
  job.width = width;
  job.height = height;
  job.frame_count = 100;
  job.draw = [&](int64_t i) {
    ++draws;
    draw(i);
  };
  job.write = [&](const uint8_t*, size_t) {
    if (++writes < 3) return true;
    errno = ENOSPC;
    return false;
  };
  errno = 0;
  EXPECT_FALSE(frame_pipeline_run(job));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(writes, 3);
  // Two frames at most are in flight beyond the one whose write failed.
  EXPECT_LE(draws, 6);
  EXPECT_NO_GL_ERROR();
}

}  // namespace
