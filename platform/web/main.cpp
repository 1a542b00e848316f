// The demo as a web page's program: the page calls web_demo_start from the start gesture,
// and from then on the browser calls the demo's frame once per animation frame until it says
// to stop. Nothing here blocks: every call returns to the browser.
#include <GLES2/gl2.h>
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cstdint>
#include <vector>

#include "app/demo.h"
#include "app/window.h"
#include "platform/web/web_page.h"

namespace {

Demo demo{};
bool running = false;

// Song times a test wants drawn one a frame instead of the sound's, each frame kept.
std::vector<uint32_t> pinned_times;
size_t next_pinned = 0;
std::vector<uint8_t> kept_pixels;

void stop() {
  if (!running) return;
  running = false;
  demo_stop(demo);
  web_page_ended();
}

bool draw_pinned() {
  const uint32_t song_time = pinned_times[next_pinned++];
  demo_draw(demo, song_time);
  const int32_t width = demo.window->client_width;
  const int32_t height = demo.window->client_height;
  kept_pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, kept_pixels.data());
  web_page_keep(kept_pixels.data(), width, height);
  web_page_frame(song_time);
  return next_pinned < pinned_times.size() && !window_pump_messages();
}

EM_BOOL animation_frame(double, void*) {
  if (!running) return EM_FALSE;
  const bool go_on = pinned_times.empty() ? demo_frame(demo) : draw_pinned();
  if (pinned_times.empty()) web_page_frame(demo.song_time_ms);
  if (!go_on) stop();
  return go_on ? EM_TRUE : EM_FALSE;
}

}  // namespace

extern "C" {

// Runs the start-up and starts the frames. False when the demo cannot draw here (the page
// has said why). `song_times`: count song times to draw instead of following the sound.
EMSCRIPTEN_KEEPALIVE int web_demo_start(const uint32_t* song_times, int32_t count) {
  if (running) return 1;
  pinned_times.assign(song_times, song_times + (count > 0 ? count : 0));
  next_pinned = 0;
  if (!demo_start(demo)) return 0;
  running = true;
  emscripten_request_animation_frame_loop(animation_frame, nullptr);
  return 1;
}

// The page is going away: the run ends now, without waiting for another frame.
EMSCRIPTEN_KEEPALIVE void web_demo_close() { stop(); }
}

int main() { return 0; }
