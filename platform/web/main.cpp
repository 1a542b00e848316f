// The demo as a web page's program: the page calls web_demo_start from the start gesture,
// and from then on the browser calls the demo's frame once per animation frame until it says
// to stop, while the sound player's requests poll the stream (web_sound_poll), hidden page
// or not. Nothing here blocks: every call returns to the browser. After the stop the page may
// start the demo again.
#include <GLES2/gl2.h>
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "app/demo.h"
#include "app/show.h"
#include "app/time_line.h"
#include "app/window.h"
#include "audio/stream.h"
#include "audio/stream_start.h"
#include "platform/web/song_map.h"
#include "platform/web/web_audio.h"
#include "platform/web/web_page.h"
#include "player/module_format.h"
#include "player/sample_rate.h"
#include "render/quad_mesh.h"
#include "render/shader_program.h"

namespace {

Demo demo{};
bool running = false;
// The viewer paused the run: the frames show the song time they showed, without a poll.
bool paused = false;

// Song times a test wants drawn one a frame instead of the sound's, each frame kept.
std::vector<uint32_t> pinned_times;
size_t next_pinned = 0;
std::vector<uint8_t> kept_pixels;

bool song_mapped = false;
// Where the last seek restarted the song: the stream's start reads it, and it must outlive
// the playback it starts.
OrderStart seek_table[order_start_count];

// Reads enough for a hidden spell of a minute and more at half a buffer a read; a bound,
// should the stream stop polling while the clock runs on.
constexpr int max_catch_up_reads = 64;

// The stream renders what the device has played; a silent device back from a hidden spell
// is polled until the stream has caught up with its clock.
void sound_poll() {
  audio_poll();
  for (int reads = 0; reads < max_catch_up_reads && web_wave_out_behind(); ++reads) audio_poll();
}

// The page keeps its WebGL context from run to run (window.cpp), so what a run made in it
// goes at the run's end; the scene and the layers leave their programs, shaders and buffers to
// the context.
void gl_objects_delete(const DemoContent& content) {
  const Scene& scene = content.scene;
  for (const ShaderProgram* program : {scene.program, scene.crossfade_program, content.text.program,
                                       content.text.outline_program, content.scopes.program}) {
    if (program == nullptr) continue;
    glDeleteProgram(program->program_handle);
    glDeleteShader(program->vertex_shader);
    glDeleteShader(program->fragment_shader);
  }
  if (scene.quad != nullptr) {
    const GLuint buffers[] = {scene.quad->vertex_buffer, scene.quad->index_buffer};
    glDeleteBuffers(2, buffers);
  }
}

void stop() {
  if (!running) return;
  running = false;
  if (demo.loaded) gl_objects_delete(demo);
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
  if (paused) {
    demo_draw(demo, demo.song_time_ms);
    web_page_frame(demo.song_time_ms);
    if (window_pump_messages()) stop();
    return running ? EM_TRUE : EM_FALSE;
  }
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
  paused = false;
  // Every run plays the song from its start.
  stream_set_start(0, nullptr);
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
  if (!running || paused) return;
  sound_poll();
  if (page_hidden != 0 && pinned_times.empty() &&
      time_line_finished(*demo.show->time_line, demo_song_time(demo))) {
    demo.song_time_ms = demo_song_time(demo);
    stop();
  }
}

// The show's facts for the start screen: its length in milliseconds of sound (0 when not
// known), its flashes, the most of them that start within one second, and its pictures.
EMSCRIPTEN_KEEPALIVE void web_show_facts(int32_t* facts) {
  if (!song_mapped) song_map_build(linked_show);
  song_mapped = true;
  const ShowFacts f = song_map_facts();
  facts[0] = static_cast<int32_t>(f.length_frames * 1000 / sample_rate);
  facts[1] = f.flash_count;
  facts[2] = f.most_flashes_in_1_s;
  facts[3] = linked_show.image_count;
}

// The viewer asks for `target_frames` of sound from the song's start: the song starts
// again at the last order position that begins before it, and what lies between is
// rendered without being heard. `from` gets that order position and the frame where it
// begins. False when nothing plays or the show's length is not known.
EMSCRIPTEN_KEEPALIVE int web_demo_seek(uint32_t target_frames, int32_t* from) {
  const ShowFacts facts = song_map_facts();
  if (!running || demo.song == nullptr || !pinned_times.empty() || facts.length_frames == 0) {
    return 0;
  }
  const int64_t target = std::min<int64_t>(target_frames, facts.length_frames - 1);
  const SeekStart start = song_map_seek_start(target, seek_table);
  web_audio_skip_next(static_cast<uint32_t>(target - start.frame));
  stream_set_start(start.order, seek_table);
  const bool playing = audio_start(demo.song);
  stream_set_start(0, nullptr);
  if (playing) sound_poll();
  demo.song_time_ms = demo_song_time(demo);
  from[0] = start.order;
  from[1] = static_cast<int32_t>(start.frame);
  return playing ? 1 : 0;
}

// The viewer pauses (1) or resumes (0) the run. The page holds its sound still itself; a
// silent device's clock runs on, so the page seeks back to where it paused on resuming.
EMSCRIPTEN_KEEPALIVE void web_demo_pause(int32_t pause) { paused = running && pause != 0; }

// The song's name as an XM module stores it (20 bytes after its signature, padded), for the
// credits; none (length 0) for a module of another kind.
EMSCRIPTEN_KEEPALIVE const uint8_t* web_song_name(int32_t* length) {
  constexpr int32_t name_offset = static_cast<int32_t>(xm_signature_size);
  constexpr int32_t name_length = 20;
  const bool xm = linked_show.module_length >= name_offset + name_length &&
                  std::equal(xm_signature, xm_signature + name_offset, linked_show.module_bytes);
  *length = xm ? name_length : 0;
  return linked_show.module_bytes + (xm ? name_offset : 0);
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
