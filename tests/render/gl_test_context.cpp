#include "tests/render/gl_test_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>
#include <cstring>

#include "render/renderer_state.h"

namespace {

struct TestContext {
  bool tried;
  std::string problem;
  EGLDisplay display;
  EGLSurface surface;
  EGLContext context;
};

TestContext& test_context() {
  static TestContext context{};
  return context;
}

bool has_word(const char* list, const char* word) {
  if (list == nullptr) return false;
  size_t length = std::strlen(word);
  for (const char* at = list; (at = std::strstr(at, word)) != nullptr; at += length) {
    if ((at == list || at[-1] == ' ') && (at[length] == '\0' || at[length] == ' ')) return true;
  }
  return false;
}

// The first config of exactly 8 bits per channel: Mesa offers 10-bit ones first.
bool choose_config(EGLDisplay display, EGLConfig* chosen) {
  const EGLint wanted[] = {EGL_SURFACE_TYPE,
                           EGL_PBUFFER_BIT,
                           EGL_RENDERABLE_TYPE,
                           EGL_OPENGL_BIT,
                           EGL_RED_SIZE,
                           8,
                           EGL_GREEN_SIZE,
                           8,
                           EGL_BLUE_SIZE,
                           8,
                           EGL_ALPHA_SIZE,
                           8,
                           EGL_NONE};
  EGLConfig configs[64];
  EGLint count = 0;
  if (!eglChooseConfig(display, wanted, configs, 64, &count)) return false;
  for (EGLint i = 0; i < count; ++i) {
    EGLint r = 0, g = 0, b = 0, a = 0;
    eglGetConfigAttrib(display, configs[i], EGL_RED_SIZE, &r);
    eglGetConfigAttrib(display, configs[i], EGL_GREEN_SIZE, &g);
    eglGetConfigAttrib(display, configs[i], EGL_BLUE_SIZE, &b);
    eglGetConfigAttrib(display, configs[i], EGL_ALPHA_SIZE, &a);
    if (r == 8 && g == 8 && b == 8 && a == 8) {
      *chosen = configs[i];
      return true;
    }
  }
  return false;
}

std::string create_context(TestContext& c) {
  const char* client_extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!has_word(client_extensions, "EGL_MESA_platform_surfaceless")) {
    return "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
  }
  auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (get_platform_display == nullptr) return "EGL has no eglGetPlatformDisplayEXT";
  c.display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (c.display == EGL_NO_DISPLAY || !eglInitialize(c.display, &major, &minor)) {
    return "eglInitialize failed on the surfaceless platform";
  }
  if (!eglBindAPI(EGL_OPENGL_API)) return "EGL cannot bind desktop OpenGL";
  EGLConfig config;
  if (!choose_config(c.display, &config)) return "EGL offers no 8/8/8/8 pbuffer config";
  const EGLint size[] = {EGL_WIDTH, test_frame_width, EGL_HEIGHT, test_frame_height, EGL_NONE};
  c.surface = eglCreatePbufferSurface(c.display, config, size);
  if (c.surface == EGL_NO_SURFACE) return "eglCreatePbufferSurface failed";
  // No attributes: the default, a compatibility context, which keeps the fixed-function
  // calls and GLSL 1.10 the renderer uses.
  c.context = eglCreateContext(c.display, config, EGL_NO_CONTEXT, nullptr);
  if (c.context == EGL_NO_CONTEXT) return "eglCreateContext failed";
  if (!eglMakeCurrent(c.display, c.surface, c.surface, c.context)) return "eglMakeCurrent failed";
  return "";
}

}  // namespace

std::string gl_test_context_acquire() {
  TestContext& c = test_context();
  if (!c.tried) {
    c.tried = true;
    c.problem = create_context(c);
  }
  return c.problem;
}

void* gl_test_proc_lookup(const char* name) {
  return reinterpret_cast<void*>(eglGetProcAddress(name));
}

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
