// What the capture tests share: running the tools as processes in a scratch directory,
// reading what they wrote, and whether the GL context and ffmpeg they need are there.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/tool_run.h"

// One line of frames.tsv; chunk -1 for a frame asked for by song time.
struct FrameRow {
  int64_t frame;
  int64_t chunk;
  uint32_t song_time_ms;
  int32_t image;
  double flash_level;
};
std::vector<FrameRow> read_frame_rows(const std::string& path);

// Empty when an offscreen GL context can be made here; otherwise why not.
std::string offscreen_gl_problem();

// The first ffmpeg (or ffprobe) on PATH; empty when there is none.
std::string find_on_path(const char* name);

// Skips the test with the reason, or fails it when CI is set: there everything is installed,
// so a missing piece is a fault.
#define SKIP_UNLESS(problem)                                    \
  do {                                                          \
    const std::string skip_reason_ = (problem);                 \
    if (!skip_reason_.empty()) {                                \
      if (std::getenv("CI") != nullptr) FAIL() << skip_reason_; \
      GTEST_SKIP() << skip_reason_;                             \
    }                                                           \
  } while (false)

// A scratch directory per test, removed afterwards; the tools' standard output and error go
// to files outside its working directory.
class ToolTest : public ::testing::Test {
 protected:
  // A capture computes and runs against no clock: it gives way to the tests that do.
  static void SetUpTestSuite() { run_at_low_priority(); }
  void SetUp() override;
  void TearDown() override;

  // Runs the program with the arguments; env entries ("NAME=value", or "NAME" to remove
  // it) change the environment for this run.
  ToolRun run(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env = {});
  ToolRun capture(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return run(DEMO_CAPTURE_PATH, args, env);
  }

  // The names in the working directory, to see that nothing was left behind.
  std::set<std::string> names() const;

  std::string root_;
  std::string dir_;  // the working directory
};
