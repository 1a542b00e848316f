// The demo driver on a window of its own: the start-up, the frame and the shutdown, in the
// order the three calls of app/demo.h promise.
#include "app/demo.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/platform.h"
#include "app/time_line.h"
#include "app/window.h"
#include "audio/stream.h"

namespace {

constexpr int32_t max_image_workers = 4;

using Clock = std::chrono::steady_clock;

void frame_presented(FrameStats& stats) {
  if (!stats.wanted) return;
  if (stats.frames == 0) stats.first_frame = Clock::now();
  ++stats.frames;
}

void frame_stats_report(const FrameStats& stats, uint32_t last_song_time_ms) {
  if (!stats.wanted) return;
  const Clock::time_point end = Clock::now();
  using Seconds = std::chrono::duration<double>;
  const double first_ms =
      stats.frames == 0 ? 0.0 : Seconds(stats.first_frame - stats.start).count() * 1000.0;
  const double looping = stats.frames == 0 ? 0.0 : Seconds(end - stats.first_frame).count();
  fprintf(stderr,
          "frames: %llu in %.3f s, %.1f frames/s; first frame presented %.1f ms after start; "
          "song time at the end %u ms\n",
          static_cast<unsigned long long>(stats.frames), looping,
          looping > 0.0 ? static_cast<double>(stats.frames - 1) / looping : 0.0, first_ms,
          last_song_time_ms);
}

void window_release(Demo& demo) {
  window_destroy(*demo.window);
  delete demo.window;
  demo.window = nullptr;
}

}  // namespace

bool demo_start(Demo& demo) {
  demo = Demo{};
  demo.show = &linked_show;
  const char* demo_title = demo.show->title;
  const char* stats_wanted = getenv("DEMO_FRAME_STATS");
  demo.stats.wanted = stats_wanted != nullptr && stats_wanted[0] != '\0';
  demo.stats.start = Clock::now();
  demo.frame_log = frame_log_open();

  // The images need no window: they are decoded and resampled while it opens. Four workers
  // finish them long before the window is up; more only compete with the window system and
  // the GL driver for the processors (under Xvfb and llvmpipe on 15 processors the first
  // frame came 100 ms after the bare window's with four workers, 150 ms with fifteen).
  platform_install();
  const int32_t processors = platform_processor_count();
  scene_prepare_images(demo.images, processors < max_image_workers ? processors : max_image_workers,
                       demo.show->images, demo.show->image_count);

  demo.window = new DemoWindow{};
  demo.window->display = demo.show->screen.display;
  window_construct(*demo.window);
  snprintf(demo.window->title, sizeof demo.window->title, "%s", demo_title);
  int32_t width = demo.show->screen.width;
  int32_t height = demo.show->screen.height;
  window_open(*demo.window, width, height);
  window_show(*demo.window);
  window_create_gl_context(*demo.window);
  // Without a context nothing may ask GL anything: WebGL's calls throw then.
  const char* problem = demo.window->gl_context == nullptr
                            ? "no OpenGL context could be made"
                            : demo_load(demo, demo.window->client_width, demo.window->client_height,
                                        window_gl_proc_address);
  if (problem != nullptr) {
    fprintf(stderr, "%s cannot draw: %s\n", demo_title, problem);
    scene_drop_images(demo.images);
    window_release(demo);
    frame_log_close(demo.frame_log);
    return false;
  }

  // Without sound the song time stays 0 and the first image stays on screen until the user
  // quits; a silent demo is worth a word on why.
  if (demo.song == nullptr) {
    fprintf(stderr, "%s: no sound: the module does not load\n", demo_title);
  } else if (!audio_start(demo.song)) {
    if (const char* why = platform_audio_error()) {
      fprintf(stderr, "%s: no sound: %s\n", demo_title, why);
    }
  }
  return true;
}

bool demo_frame(Demo& demo) {
  // Where no render thread runs, the frame renders the chunks the device has finished.
  audio_poll();
  demo.song_time_ms = demo_song_time(demo);
  // The position the song time goes with: read after the swap, it can be seconds on when a
  // busy machine holds the frame up.
  const uint32_t position_bytes = device_position_bytes.load(std::memory_order_relaxed);
  demo_follow_window(demo);
  demo_draw(demo, demo.song_time_ms);
  window_swap_buffers(*demo.window);
  frame_presented(demo.stats);
  frame_log_presented(demo.frame_log, demo.song_time_ms, position_bytes);

  // The frame that reaches the end time is presented before the loop ends.
  if (window_pump_messages()) return false;
  return !time_line_finished(*demo.show->time_line, demo.song_time_ms);
}

void demo_follow_window(Demo& demo) {
  demo.scene.drawable_width = demo.window->client_width;
  demo.scene.drawable_height = demo.window->client_height;
}

void demo_stop(Demo& demo) {
  if (demo.song != nullptr) audio_stop();
  demo_unload(demo);
  if (demo.window != nullptr) window_release(demo);
  frame_stats_report(demo.stats, demo.song_time_ms);
  frame_log_close(demo.frame_log);
}
