/*
 * Keeps one offscreen context per GL path for the whole process and hands it to the test fixtures,
 * which start the renderer on it before a test and look for GL errors after it. Frames are read
 * back as RGBA bytes and compared with values computed on the CPU from the source image. Acquiring
 * the context comes first, since the renderer calls and the readback act on whichever context is
 * current.
 */
#include "tests/render/gl_test_context.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/egl/offscreen_gl.h"
#include "render/renderer_state.h"

namespace {

struct TestContext {
  bool tried;
  // Empty means the context was created; a creation failure stays here and is returned on later
  // calls.
  std::string problem;
  OffscreenGl gl;
};

TestContext& test_context(GlPath path) {
  static TestContext contexts[2]{};
  return contexts[path == gl_path_es ? 1 : 0];
}

// Skips the test with the reason, or fails it when CI is set (there the packages are
// installed, so a missing context is a fault); otherwise initialises the renderer on it.
void start_on(GlPath path) {
  std::string problem = gl_test_context_acquire(path);
  if (!problem.empty()) {
    // FAIL and GTEST_SKIP return from this function only, so a derived SetUp must test IsSkipped()
    // and HasFatalFailure() before it goes on.
    if (std::getenv("CI") != nullptr) FAIL() << "no OpenGL context: " << problem;
    GTEST_SKIP() << "no OpenGL context: " << problem;
  }
  renderer_init(test_frame_width, test_frame_height, gl_test_proc_lookup);
  ASSERT_EQ(gl_path, path);
  const char* context_problem = renderer_check_context();
  ASSERT_EQ(context_problem, nullptr) << context_problem;
  // Drains errors left by the setup, so that finish_on reports only what the test itself caused.
  while (glGetError() != GL_NO_ERROR) {
  }
}

void finish_on(GlPath path) {
  // TearDown also runs after a skipped SetUp, when there may be no context to ask for errors.
  if (!gl_test_context_acquire(path).empty()) return;
  EXPECT_NO_GL_ERROR();
}

}  // namespace

std::string gl_test_context_acquire(GlPath path) {
  TestContext& c = test_context(path);
  if (!c.tried) {
    // Set before the attempt, so a failed creation is not repeated for each test.
    c.tried = true;
    const char* problem = path == gl_path_es
                              ? offscreen_gl_create_es2(c.gl, test_frame_width, test_frame_height)
                              : offscreen_gl_create(c.gl, test_frame_width, test_frame_height);
    c.problem = problem == nullptr ? "" : problem;
  }
  if (c.problem.empty() && !offscreen_gl_make_current(c.gl)) return "eglMakeCurrent failed";
  return c.problem;
}

std::string gl_path_name(const ::testing::TestParamInfo<GlPath>& info) {
  return info.param == gl_path_es ? "es" : "desktop";
}

void* gl_test_proc_lookup(const char* name) { return offscreen_gl_proc_address(name); }

std::vector<uint8_t> gl_test_read_frame() {
  std::vector<uint8_t> frame(static_cast<size_t>(test_frame_width) * test_frame_height * 4);
  glFinish();
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, test_frame_width, test_frame_height, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
  return frame;
}

int sampled_texel(double coordinate) {
  constexpr int texture_size = 512;
  const double texel = coordinate * texture_size;
  // With 1280 columns, column 2 gives 2.5 / 1280 * 512 = 1.0, an edge, hence -1; column 3 gives
  // 1.4, hence texel 1.
  if (std::fabs(texel - std::round(texel)) < 1e-3) return -1;
  return static_cast<int>(std::floor(texel));
}

int check_flash_frame(const std::vector<uint8_t>& frame, const std::vector<uint8_t>& image,
                      double level, int tolerance, const char* what) {
  constexpr int texture_size = 512;
  int checked = 0, wrong = 0;
  for (int row = 0; row < test_frame_height; ++row) {  // bottom row first
    // The top of the viewport shows the image's first row.
    const int ty = sampled_texel(1.0 - (row + 0.5) / test_frame_height);
    if (ty < 0) continue;
    for (int column = 0; column < test_frame_width; ++column) {
      const int tx = sampled_texel((column + 0.5) / test_frame_width);
      if (tx < 0) continue;
      const uint8_t* pixel = &frame[(static_cast<size_t>(row) * test_frame_width + column) * 4];
      const uint8_t* texel = &image[(static_cast<size_t>(ty) * texture_size + tx) * 3];
      for (int k = 0; k < 3; ++k) {
        const double s = texel[k] / 255.0;
        // For example, byte 200 at level 0.25 gives 55 * 0.75 + 200 * 0.25 = 91.25, so 91 is
        // expected.
        const long expected = std::lround(((1.0 - s) * (1.0 - level) + s * level) * 255.0);
        // The count rises for every mismatch, but only the first five are printed.
        if (std::labs(pixel[k] - expected) > tolerance && wrong++ < 5) {
          ADD_FAILURE() << what << "pixel " << column << "," << row << " component " << k << ": "
                        << int{pixel[k]} << ", expected " << expected << " from texel " << tx << ","
                        << ty;
        }
      }
      EXPECT_EQ(pixel[3], 255);
      ++checked;
    }
  }
  EXPECT_EQ(wrong, 0) << what;
  return checked;
}

void GlTest::SetUp() { start_on(gl_path_desktop); }
void GlTest::TearDown() { finish_on(gl_path_desktop); }

void GlPathTest::SetUp() { start_on(GetParam()); }
void GlPathTest::TearDown() { finish_on(GetParam()); }

void gl_test_without_stdout(const std::function<void()>& work) {
  // Flushed first, so text already buffered still reaches the real output.
  fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  work();
  // Flushed again before restoring, or the buffered output of work would appear after all.
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(null);
  close(saved);
}
