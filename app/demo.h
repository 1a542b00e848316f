// The demo as three calls a host makes: demo_start once, demo_frame once per frame for as
// long as it returns true, demo_stop once. The native entry point loops over them; a host
// whose system calls it once per frame (a browser's animation frame) calls demo_frame from
// there. Between the calls the Demo record holds everything the driver owns.
//
// demo_load, demo_draw and demo_unload are the parts of the three calls that need no
// window and no sound device: a host that draws into a context of its own and renders the
// sound itself (the capture tool) starts, draws and stops the demo through them.
#pragma once

#include <chrono>
#include <cstdint>

#include "app/frame_log.h"
#include "app/scene.h"
#include "app/show.h"
#include "render/gl_entry_points.h"

struct DemoWindow;
struct Song;

// With DEMO_FRAME_STATS set, the frame count, the frame rate and the time to the first
// presented frame go to stderr at the stop.
struct FrameStats {
  bool wanted;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point first_frame;
  uint64_t frames;
};

struct Demo {
  const Show* show;         // what it shows: linked_show, or what a host set before demo_load
  DemoWindow* window;       // null before the start and for a host without a window
  Song* song;               // null when the module does not load
  Scene scene;              // the show's textures, the quad and the shader program
  ImagePreparation images;  // the images decoded and resampled while the window opens
  bool loaded;              // demo_load has made the scene
  uint32_t song_time_ms;    // read at the top of the last frame
  bool flashes_off;         // the viewer asked for no flashes: every frame shows the plain image
  FrameStats stats;
  FrameLog frame_log;  // DEMO_FRAME_LOG: the song time of every presented frame
};

// The start-up, in order: the images' decoding and resampling started on worker threads;
// the window, shown, with its GL context; the renderer and its
// entry points; the module; the textures, the quad and the shader program; the platform's
// sound device; playback. Failures of the window end the process from within the window
// layer. False, with a line on stderr and nothing left to stop, when the context cannot
// draw: the host then ends with exit code 1. Without sound (no module, no device) it goes
// on silently after a line on stderr: the song time then stays 0.
bool demo_start(Demo& demo);

// One frame: the due sound chunks where no render thread renders them (audio_poll); the
// song time; its image and flash level drawn; the frame presented; the window's messages.
// False once a quit request came or the song time read has reached the end of the run:
// that frame is drawn and presented first.
bool demo_frame(Demo& demo);

// The shutdown, in order: playback, the Song, the textures, the quad and the program, the
// window; then the frame statistics, when wanted.
void demo_stop(Demo& demo);

// The start-up between the GL context (current) and the sound: renderer_init with the
// lookup, the context check, the show's module into a Song, and the scene (the show is
// linked_show unless the host set one). Null when done (the
// Song may still be null: the module did not load); otherwise one line saying why the
// context cannot draw, and nothing was loaded.
const char* demo_load(Demo& demo, int32_t width, int32_t height, GlProcLookup lookup);

// The song time's frame, short of presenting it.
void demo_draw(const Demo& demo, uint32_t song_time_ms);

// The song time the frame loop shows: the entry of the chunk the device plays; 0 without a
// Song or before anything was rendered.
uint32_t demo_song_time(const Demo& demo);

// Frees the Song (stopping its playback first) and the scene.
void demo_unload(Demo& demo);
