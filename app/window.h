// The output window and its OpenGL context. The driver is the one user; each platform folder
// implements these operations once (platform/sdl/window.cpp, platform/win32/window.cpp,
// platform/web/window.cpp).
//
// Call order: window_construct, window_open, window_show, window_create_gl_context, then
// window_swap_buffers and window_pump_messages once per frame, and window_destroy last.
// Construct, open and show end the process on failure, after saying why: exit code 1001 when
// the windowing system cannot be set up, 1 when the full-screen mode or the window cannot be.
// The display form (app/show.h) decides the window: full screen at the desktop's resolution,
// a window, or full screen in a display mode, the one form that changes the display's mode
// and that says its failures in a message box as well (never with DEMO_UNATTENDED set).
#pragma once

#include <cstdint>

struct WindowClassInfo {
  const char* class_name;  // names the windowing system's class of the window
};

struct DemoWindow {
  const WindowClassInfo* class_info;
  char title[512];  // UTF-8, NUL-terminated; empty after construction, filled by the driver
  int32_t display;  // a ShowDisplay (app/show.h), set by the driver before window_construct
  int32_t requested_height;
  int32_t requested_width;
  int32_t client_height;  // the drawable, once the window exists
  int32_t client_width;
  // Full screen (display_desktop, display_mode), set before the display mode changes: makes
  // window_destroy show the cursor again and restore the mode.
  bool fullscreen;
  int32_t constructed;
  bool shown;
  void* window_handle;   // the platform's window; null until created and after destruction
  void* device_context;  // what frames are presented through; null until created
  void* gl_context;      // null until created, and when creating it failed
};

// 1 while the key is down, by the platform's key code below 256. Every window layer keeps it,
// for a host that wants more keys; the demo reacts to Escape alone, in the pump, so only the
// window tests read it.
extern uint8_t key_down[256];
// Whether the context offers multisampling, set at context creation. The demo draws without
// multisampling and reads it nowhere; it stays so that a host can ask.
extern bool multisample_supported;

void window_construct(DemoWindow& window);
// A width or height of 0 takes the screen's size, which is written back; so does
// display_desktop, whatever the size asked for.
void window_open(DemoWindow& window, int32_t& width, int32_t& height);
void window_show(DemoWindow& window);
// Creates the context and makes it current; a failed step leaves gl_context null and says
// nothing, so the caller checks it.
void window_create_gl_context(DemoWindow& window);
// Finds an OpenGL function of the current context by name: the lookup the renderer loads its
// entry points through. Some platforms return an address even for names the driver lacks.
void* window_gl_proc_address(const char* name);
// Presents the frame drawn since the last call.
void window_swap_buffers(DemoWindow& window);
// Handles every waiting message; true when one of them was a quit request (Escape, or the
// window being closed). Messages that wait behind the quit request are handled too.
bool window_pump_messages();
// Releases the context and the window, restores the display mode and shows the cursor.
void window_destroy(DemoWindow& window);
