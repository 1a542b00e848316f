#include "tests/render/gl_test_context.h"

#include <cstdlib>

#include "platform/egl/offscreen_gl.h"
#include "render/renderer_state.h"

namespace {

struct TestContext {
  bool tried;
  std::string problem;
  OffscreenGl gl;
};

TestContext& test_context() {
  static TestContext context{};
  return context;
}

}  // namespace

std::string gl_test_context_acquire() {
  TestContext& c = test_context();
  if (!c.tried) {
    c.tried = true;
    const char* problem = offscreen_gl_create(c.gl, test_frame_width, test_frame_height);
    c.problem = problem == nullptr ? "" : problem;
  }
  return c.problem;
}

void* gl_test_proc_lookup(const char* name) { return offscreen_gl_proc_address(name); }

std::vector<uint8_t> gl_test_read_frame() {
  std::vector<uint8_t> frame(static_cast<size_t>(test_frame_width) * test_frame_height * 4);
  glFinish();
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, test_frame_width, test_frame_height, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
  return frame;
}

void GlTest::SetUp() {
  std::string problem = gl_test_context_acquire();
  if (!problem.empty()) {
    if (std::getenv("CI") != nullptr) FAIL() << "no OpenGL context: " << problem;
    GTEST_SKIP() << "no OpenGL context: " << problem;
  }
  renderer_init(test_frame_width, test_frame_height, gl_test_proc_lookup);
  const char* context_problem = renderer_check_context();
  ASSERT_EQ(context_problem, nullptr) << context_problem;
  while (glGetError() != GL_NO_ERROR) {
  }
}

void GlTest::TearDown() {
  if (!gl_test_context_acquire().empty()) return;
  EXPECT_NO_GL_ERROR();
}
