#include "tests/app/test_platform.h"

#include <cstdio>

#include "app/platform.h"
#include "app/window.h"
#include "platform/egl/offscreen_gl.h"
#include "tests/audio/test_device.h"

TestPlatform test_platform;

namespace {

// Small: the driver's tests look at the frame loop, not at the pictures.
constexpr int32_t pbuffer_width = 64;
constexpr int32_t pbuffer_height = 36;

OffscreenGl window_gl;

const WindowClassInfo test_window_class = {"test"};

void log_call(const char* name) {
  if (!test_platform.calls.empty()) test_platform.calls += ' ';
  test_platform.calls += name;
}

void* no_function(const char*) { return nullptr; }

}  // namespace

void test_platform_reset() { test_platform = TestPlatform{}; }

void window_construct(DemoWindow& window) {
  log_call("construct");
  window.class_info = &test_window_class;
  window.title[0] = '\0';
  window.constructed = 1;
}

void window_open(DemoWindow& window, int32_t& width, int32_t& height) {
  log_call("open");
  test_platform.opened_width = width;
  test_platform.opened_height = height;
  test_platform.title = window.title;
  window.requested_width = width;
  window.requested_height = height;
  const char* problem = test_platform.es
                            ? offscreen_gl_create_es2(window_gl, pbuffer_width, pbuffer_height)
                            : offscreen_gl_create(window_gl, pbuffer_width, pbuffer_height);
  if (problem != nullptr) {
    fprintf(stderr, "no offscreen context: %s\n", problem);
    return;
  }
  window.window_handle = &window_gl;
  window.device_context = &window_gl;
  window.client_width = pbuffer_width;
  window.client_height = pbuffer_height;
}

void window_show(DemoWindow& window) {
  log_call("show");
  window.shown = true;
}

void window_create_gl_context(DemoWindow& window) {
  log_call("context");
  if (window.window_handle != nullptr && offscreen_gl_make_current(window_gl)) {
    window.gl_context = &window_gl;
  }
}

void* window_gl_proc_address(const char* name) {
  return test_platform.no_gl_functions ? no_function(name) : offscreen_gl_proc_address(name);
}

void window_swap_buffers(DemoWindow&) {
  ++test_platform.swaps;
  if (test_platform.presented) test_platform.presented();
}

bool window_pump_messages() {
  log_call("pump");
  return test_platform.pump ? test_platform.pump() : false;
}

void window_destroy(DemoWindow& window) {
  log_call("destroy");
  offscreen_gl_destroy(window_gl);
  window.window_handle = nullptr;
  window.device_context = nullptr;
  window.gl_context = nullptr;
}

void platform_install() {
  log_call("install");
  if (test_platform.threads) {
    test_device_install();
  } else {
    test_device_install_threadless();
  }
  test_device.open_fails = test_platform.no_device;
}

const char* platform_audio_error() { return test_platform.audio_error; }

// Some workers for the images where the sound device comes with threads.
int32_t platform_processor_count() { return 4; }
