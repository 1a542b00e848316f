// The demo as three calls a host makes: demo_start once, demo_frame once per frame for as
// long as it returns true, demo_stop once. The native entry point loops over them; a host
// whose system calls it once per frame (a browser's animation frame) calls demo_frame from
// there. Between the calls the Demo record holds everything the driver owns.
//
// demo_load, demo_draw and demo_unload (app/demo_content.h) are the parts of the three calls
// that need no window and no sound device.
#pragma once

#include <chrono>
#include <cstdint>

#include "app/demo_content.h"
#include "app/frame_log.h"

struct DemoWindow;

// With DEMO_FRAME_STATS set, the frame count, the frame rate and the time to the first
// presented frame go to stderr at the stop.
struct FrameStats {
  bool wanted;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point first_frame;
  uint64_t frames;
};

// The content's record with the driver's own: the content's calls take a Demo as it is.
struct Demo : DemoContent {
  DemoWindow* window;     // null before the start and for a host without a window
  uint32_t song_time_ms;  // read at the top of the last frame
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

// Gives the scene the window's drawable size, which may have changed since the last frame (a
// page's canvas does): demo_frame does it first; a host that draws frames of its own with
// demo_draw does it before each.
void demo_follow_window(Demo& demo);

// The shutdown, in order: playback, the Song, the textures, the quad and the program, the
// window; then the frame statistics, when wanted.
void demo_stop(Demo& demo);
