// A platform for the demo driver's tests: the window of app/window.h is an offscreen GL
// context (a small pbuffer, whatever size is asked for), and platform_install puts the test
// sound device in place, without threads unless asked. The test sets what the platform does
// and reads what the driver did.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct TestPlatform {
  // Set by the test.
  bool es = false;               // an OpenGL ES context instead of desktop OpenGL
  bool no_gl_functions = false;  // the context's lookup finds nothing
  bool threads = false;          // the sound device comes with threads
  bool no_device = false;        // the sound device does not open
  const char* audio_error = nullptr;
  // Called in every pump; true asks to quit.
  std::function<bool()> pump;
  // Called in every buffer swap, after the frame was drawn.
  std::function<void()> presented;

  // What the driver did, in order: install, construct, open, show, context, pump (once per
  // frame), destroy; swaps are counted apart.
  std::string calls;
  int64_t swaps = 0;
  int32_t opened_width = 0;
  int32_t opened_height = 0;
  std::string title;
};

extern TestPlatform test_platform;

// Back to the defaults, with nothing recorded.
void test_platform_reset();
