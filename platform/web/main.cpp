// The demo as a web page's program: the page calls web_demo_start from the start gesture,
// and from then on the browser calls the demo's frame once per animation frame until it says
// to stop, while the sound player's requests poll the stream (web_sound_poll), hidden page
// or not. Nothing here blocks: every call returns to the browser. After the stop the page may
// start the demo again.
#include <GLES2/gl2.h>
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>
#include <malloc.h>

#include <cstdint>
#include <vector>

#include "app/demo.h"
#include "app/show.h"
#include "app/time_line.h"
#include "app/window.h"
#include "audio/stream.h"
#include "platform/web/web_audio.h"
#include "platform/web/web_page.h"

namespace {

Demo demo{};
bool running = false;

// Song times a test wants drawn one a frame instead of the sound's, each frame kept.
std::vector<uint32_t> pinned_times;
size_t next_pinned = 0;
std::vector<uint8_t> kept_pixels;

// Reads enough for a hidden spell of a minute and more at half a buffer a read; a bound,
// should the stream stop polling while the clock runs on.
constexpr int max_catch_up_reads = 64;

// The stream renders what the device has played; a silent device back from a hidden spell
// is polled until the stream has caught up with its clock.
void sound_poll() {
  audio_poll();
  for (int reads = 0; reads < max_catch_up_reads && web_wave_out_behind(); ++reads) audio_poll();
}

void stop() {
  if (!running) return;
  running = false;
  demo_stop(demo);
  web_page_ended();
}

bool draw_pinned() {
  const uint32_t song_time = pinned_times[next_pinned++];
  demo_follow_window(demo);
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
  sound_poll();
  const bool go_on = pinned_times.empty() ? demo_frame(demo) : draw_pinned();
  if (pinned_times.empty()) web_page_frame(demo.song_time_ms);
  if (!go_on) stop();
  return go_on ? EM_TRUE : EM_FALSE;
}

}  // namespace

extern "C" {

// Runs the start-up and starts the frames. False when the demo cannot draw here (the page
// has said why). `song_times`: count song times to draw instead of following the sound.
// `calm`: the viewer asked for the pictures without their flashes.
EMSCRIPTEN_KEEPALIVE int web_demo_start(const uint32_t* song_times, int32_t count, int32_t calm) {
  if (running) return 1;
  pinned_times.assign(song_times, song_times + (count > 0 ? count : 0));
  next_pinned = 0;
  if (!demo_start(demo)) return 0;
  demo.flashes_off = calm != 0;
  running = true;
  emscripten_request_animation_frame_loop(animation_frame, nullptr);
  return 1;
}

// The page is going away, or the viewer pressed stop: the run ends now, without waiting for
// another frame.
EMSCRIPTEN_KEEPALIVE void web_demo_close() { stop(); }

// The sound player asks for more: the stream renders what it has played. A hidden page
// draws no frames, so the run's end comes from here then, or the song would play on past it.
EMSCRIPTEN_KEEPALIVE void web_sound_poll(int32_t page_hidden) {
  if (!running) return;
  sound_poll();
  if (page_hidden != 0 && pinned_times.empty() &&
      time_line_finished(*demo.show->time_line, demo_song_time(demo))) {
    demo.song_time_ms = demo_song_time(demo);
    stop();
  }
}

// The picture the run opens with, as a PNG in the program's data: the start screen shows it.
EMSCRIPTEN_KEEPALIVE const uint8_t* web_title_image(int32_t* length) {
  const ImageEntry& entry = linked_show.images[frame_choice(*linked_show.time_line, 0).image_index];
  *length = entry.png_length;
  return entry.png_bytes;
}

// The bytes of the wasm heap in use: the same after every run when a run leaks nothing.
EMSCRIPTEN_KEEPALIVE int32_t web_heap_in_use() { return static_cast<int32_t>(mallinfo().uordblks); }
}

int main() { return 0; }
