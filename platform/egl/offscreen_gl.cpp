#include "platform/egl/offscreen_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <initializer_list>

namespace {

bool has_word(const char* list, const char* word) {
  if (list == nullptr) return false;
  const size_t length = std::strlen(word);
  for (const char* at = list; (at = std::strstr(at, word)) != nullptr; at += length) {
    if ((at == list || at[-1] == ' ') && (at[length] == '\0' || at[length] == ' ')) return true;
  }
  return false;
}

// The first config of exactly 8 bits per channel: Mesa offers 10-bit ones first, which
// read back at half the speed and in another layout.
bool choose_config(EGLDisplay display, EGLint renderable, EGLConfig* chosen) {
  const EGLint wanted[] = {EGL_SURFACE_TYPE,
                           EGL_PBUFFER_BIT,
                           EGL_RENDERABLE_TYPE,
                           renderable,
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

EGLenum api_of(const OffscreenGl& gl) { return gl.es2 ? EGL_OPENGL_ES_API : EGL_OPENGL_API; }

const char* create(OffscreenGl& gl, int32_t width, int32_t height) {
  const char* client_extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!has_word(client_extensions, "EGL_MESA_platform_surfaceless")) {
    return "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless; Mesa's libegl-mesa0)";
  }
  auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (get_platform_display == nullptr) return "EGL has no eglGetPlatformDisplayEXT";
  EGLDisplay display =
      get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return "EGL gives no display on the surfaceless platform";
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) {
    return "eglInitialize failed on the surfaceless platform";
  }
  gl.display = display;
  if (!eglBindAPI(api_of(gl))) {
    return gl.es2 ? "EGL cannot bind OpenGL ES" : "EGL cannot bind desktop OpenGL";
  }
  EGLConfig config;
  if (!choose_config(display, gl.es2 ? EGL_OPENGL_ES2_BIT : EGL_OPENGL_BIT, &config)) {
    return "EGL offers no 8/8/8/8 pbuffer config";
  }
  const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  gl.surface = eglCreatePbufferSurface(display, config, size);
  if (gl.surface == EGL_NO_SURFACE) return "eglCreatePbufferSurface failed";
  // Desktop: no attributes, the default compatibility context, which keeps the
  // fixed-function calls and GLSL 1.10 the renderer uses there.
  const EGLint es2_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  gl.context = eglCreateContext(display, config, EGL_NO_CONTEXT, gl.es2 ? es2_attributes : nullptr);
  if (gl.context == EGL_NO_CONTEXT) return "eglCreateContext failed";
  if (!offscreen_gl_make_current(gl)) return "eglMakeCurrent failed";
  gl.width = width;
  gl.height = height;
  return nullptr;
}

}  // namespace

const char* offscreen_gl_create(OffscreenGl& gl, int32_t width, int32_t height) {
  gl = OffscreenGl{};
  const char* problem = create(gl, width, height);
  if (problem != nullptr) offscreen_gl_destroy(gl);
  return problem;
}

const char* offscreen_gl_create_es2(OffscreenGl& gl, int32_t width, int32_t height) {
  gl = OffscreenGl{};
  gl.es2 = true;
  const char* problem = create(gl, width, height);
  if (problem != nullptr) offscreen_gl_destroy(gl);
  return problem;
}

bool offscreen_gl_make_current(const OffscreenGl& gl) {
  if (gl.display == nullptr || gl.context == nullptr) return false;
  // EGL keeps one current context per API and thread; the one made current here is to be
  // the only one, so that GL calls cannot reach the other.
  for (EGLenum api : {EGL_OPENGL_API, EGL_OPENGL_ES_API}) {
    if (eglBindAPI(api)) eglMakeCurrent(gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  return eglBindAPI(api_of(gl)) && eglMakeCurrent(gl.display, gl.surface, gl.surface, gl.context);
}

void offscreen_gl_destroy(OffscreenGl& gl) {
  if (gl.display != nullptr) {
    EGLDisplay display = gl.display;
    eglBindAPI(api_of(gl));
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (gl.context != nullptr) eglDestroyContext(display, gl.context);
    if (gl.surface != nullptr) eglDestroySurface(display, gl.surface);
    // The display stays initialised until the process ends: terminating it unloads Mesa's
    // driver, and memory the driver still held is lost with it.
  }
  gl = OffscreenGl{};
}

void* offscreen_gl_proc_address(const char* name) {
  return reinterpret_cast<void*>(eglGetProcAddress(name));
}
