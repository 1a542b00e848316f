// The demo's entry point and owner of everything: starts the parts in order, runs the
// slideshow until the song time reaches the end or the window is asked to quit, and shuts
// down in reverse order. Takes no arguments and reads no files.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/frame_log.h"
#include "app/scene.h"
#include "app/time_line.h"
#include "app/window.h"
#include "assets/assets.h"
#include "audio/stream.h"
#include "player/memory_stream.h"
#include "player/song.h"
#include "player/xm_loader.h"
#include "render/renderer_state.h"

#ifdef _WIN32
#include "platform/win32/win32_audio.h"
#else
#include "platform/sdl/sdl_audio.h"
#endif

namespace {

const char demo_title[] = "Afterimage";
constexpr int32_t demo_width = 1280;
constexpr int32_t demo_height = 720;

using Clock = std::chrono::steady_clock;

// With DEMO_FRAME_STATS set, the frame count, the frame rate and the time to the first
// presented frame go to stderr at exit.
struct FrameStats {
  bool wanted;
  Clock::time_point start;
  Clock::time_point first_frame;
  uint64_t frames;
};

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

// The audio output's own count of the song's progress; 0 until it has rendered a chunk.
uint32_t song_time_now(const Song* song) {
  if (song == nullptr || position_table == nullptr) return 0;
  const int32_t chunk = playing_chunk.load(std::memory_order_relaxed);
  return static_cast<uint32_t>(position_entry_load(position_table[chunk]));
}

}  // namespace

int main() {
  FrameStats stats{};
  const char* stats_wanted = getenv("DEMO_FRAME_STATS");
  stats.wanted = stats_wanted != nullptr && stats_wanted[0] != '\0';
  stats.start = Clock::now();
  FrameLog frame_log = frame_log_open();

  DemoWindow* window = new DemoWindow{};
  window_construct(*window);
  snprintf(window->title, sizeof window->title, "%s", demo_title);
  int32_t width = demo_width;
  int32_t height = demo_height;
  window_open(*window, width, height);
  window_show(*window);
  window_create_gl_context(*window);
  renderer_init(width, height, window_gl_proc_address);
  // Drawing through an empty slot would crash; a context that lacks something is said so.
  if (const char* problem = renderer_check_context()) {
    fprintf(stderr, "%s cannot draw: %s\n", demo_title, problem);
    window_destroy(*window);
    delete window;
    return 1;
  }

  memory_stream_install();
  const MemoryStream module{module_xm_length, 0, module_xm};
  Song* song = song_create(&module);

  // The 23 textures, the quad and the shader program.
  Scene scene = scene_create();

#ifdef _WIN32
  win32_audio_install();
#else
  sdl_audio_install();
#endif
  // Without sound the song time stays 0 and the first image stays on screen until the user
  // quits; a silent demo is worth a word on why.
  if (song == nullptr) {
    fprintf(stderr, "%s: no sound: the module does not load\n", demo_title);
  } else if (!audio_start(song)) {
#ifndef _WIN32
    fprintf(stderr, "%s: no sound: %s\n", demo_title, sdl_audio_error());
#endif
  }

  uint32_t song_time = 0;
  for (;;) {
    song_time = song_time_now(song);
    scene_draw(scene, frame_choice(song_time));
    window_swap_buffers(*window);
    frame_presented(stats);
    frame_log_presented(frame_log, song_time);

    // The frame that reaches the end time is presented before the loop ends.
    if (window_pump_messages()) break;
    if (time_line_finished(song_time)) break;
  }

  if (song != nullptr) audio_stop();
  song_free(song);
  scene_release(scene);
  window_destroy(*window);
  delete window;

  frame_stats_report(stats, song_time);
  frame_log_close(frame_log);
  return 0;
}
