// The floor for the demo's first frame: opens the same full-screen GL window as the demo,
// through the same window layer, clears it and presents one frame, then prints how long after
// its start that was, in the words the demo uses with DEMO_FRAME_STATS set. Run it and the
// demo one after the other on the same display to compare:
//   bare_window; DEMO_FRAME_STATS=1 demo
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "app/window.h"
#include "render/gl_entry_points.h"

int main() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  DemoWindow* window = new DemoWindow{};
  window_construct(*window);
  std::snprintf(window->title, sizeof window->title, "%s", "bare window");
  int32_t width = 1280;
  int32_t height = 720;
  window_open(*window, width, height);
  window_show(*window);
  window_create_gl_context(*window);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  window_swap_buffers(*window);
  const double first_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  window_destroy(*window);
  delete window;
  std::fprintf(stderr, "bare window: first frame presented %.1f ms after start\n", first_ms);
  return 0;
}
