// The demo's entry point and owner of everything: starts the parts in order, runs the
// slideshow until the song time reaches the end or the window is asked to quit, and shuts
// down in reverse order. Takes no arguments and reads no files.
#include <GL/gl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/image_table.h"
#include "app/time_line.h"
#include "app/window.h"
#include "assets/assets.h"
#include "audio/stream.h"
#include "player/memory_stream.h"
#include "player/song.h"
#include "player/xm_loader.h"
#include "render/flash_shaders.h"
#include "render/gl_entry_points.h"
#include "render/quad_mesh.h"
#include "render/renderer_state.h"
#include "render/shader_program.h"
#include "render/texture.h"

#ifndef _WIN32
#include "platform/sdl/sdl_audio.h"
#endif

namespace {

const char demo_title[] = "Afterimage";
constexpr int32_t demo_width = 1280;
constexpr int32_t demo_height = 720;
constexpr uint32_t texture_size = 512;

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

// Records are allocated zero-filled and released with free; without memory for a few
// hundred bytes there is nothing sensible left to do.
template <typename Record>
Record* allocate_record() {
  Record* record = static_cast<Record*>(calloc(1, sizeof(Record)));
  if (record == nullptr) {
    fputs("out of memory\n", stderr);
    exit(1);
  }
  return record;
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

  // A texture that fails to decode or resample is still uploaded, empty, and draws black.
  for (ImageEntry& entry : image_table) {
    Texture* texture = allocate_record<Texture>();
    entry.image_texture = texture;
    texture_decode(texture, entry.png_bytes, entry.png_length);
    texture_resample(texture, texture_size, texture_size);
    texture->filter_mode = 0;
    texture_upload(texture);
  }

  QuadMesh* quad = allocate_record<QuadMesh>();
  quad->vertices = quad_vertices;
  quad->vertex_value_count = 12;
  quad->texcoords = quad_texcoords;
  quad->indices = quad_indices;
  quad->element_count = 6;

  // A failed build leaves its logs on the console; the loop draws with what it made.
  ShaderProgram* program = allocate_record<ShaderProgram>();
  program->vertex_source = flash_vertex_source;
  program->fragment_source = flash_fragment_source;
  program_build(program);

#ifndef _WIN32
  sdl_audio_install();
#endif
  // Without sound the song time stays 0 and the first image stays on screen until the user
  // quits; a silent demo is worth a word on why.
  if (!audio_start(song) && song != nullptr) {
#ifndef _WIN32
    fprintf(stderr, "%s: no sound: %s\n", demo_title, sdl_audio_error());
#endif
  }

  uint32_t song_time = 0;
  for (;;) {
    song_time = song_time_now(song);
    const FrameChoice choice = frame_choice(song_time);

    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    Texture* texture = image_table[choice.image_index].image_texture;
    texture_bind(texture, 0);
    program_use(program);
    // Looked up by name in every frame, as the program may have failed to link.
    gl_entry_points.glUniform1i(
        gl_entry_points.glGetUniformLocation(program->program_handle, "textura"), 0);
    gl_entry_points.glUniform1f(
        gl_entry_points.glGetUniformLocation(program->program_handle, "flashMix"),
        choice.flash_level);
    mesh_draw(quad);
    texture_unbind(texture);
    program_unuse();
    mesh_disable_arrays(quad);
    window_swap_buffers(*window);
    frame_presented(stats);

    // The frame that reaches the end time is presented before the loop ends.
    if (window_pump_messages()) break;
    if (time_line_finished(song_time)) break;
  }

  if (song != nullptr) audio_stop();
  song_free(song);
  for (ImageEntry& entry : image_table) {
    texture_release(entry.image_texture);
    entry.image_texture = nullptr;
  }
  free(quad);
  // The GL program and shaders go with the context.
  free(program);
  window_destroy(*window);
  delete window;

  frame_stats_report(stats, song_time);
  return 0;
}
