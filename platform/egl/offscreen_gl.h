// An OpenGL context that needs no window system: Mesa through EGL on its surfaceless
// platform, drawing into a pbuffer of 8 bits per channel. Frames drawn here are the same
// bytes on every run.
#pragma once

#include <cstdint>

// EGL's handles, kept as plain pointers so that users need not see EGL's headers.
struct OffscreenGl {
  void* display;  // null until created
  void* surface;  // the pbuffer
  void* context;
  int32_t width;
  int32_t height;
  bool es2;  // an OpenGL ES 2.0 context rather than desktop OpenGL
};

// Creates a desktop OpenGL compatibility context (fixed-function calls and GLSL 1.10 work)
// with a width × height pbuffer of exactly 8 bits per channel, and makes it current. Null
// when done; otherwise one line saying what is missing, and nothing stays made.
const char* offscreen_gl_create(OffscreenGl& gl, int32_t width, int32_t height);

// The same with an OpenGL ES context of version 2.0 or later (Mesa may give a later one,
// which also runs ES 2.0 programs): no fixed-function calls, GLSL ES 1.00.
const char* offscreen_gl_create_es2(OffscreenGl& gl, int32_t width, int32_t height);

// Makes the context current again, and no other of this process; false when that fails.
bool offscreen_gl_make_current(const OffscreenGl& gl);

// Releases the context and the pbuffer; the display stays initialised for the process, and
// a later create uses it again. A record that create refused, or a zero-filled one, is
// accepted.
void offscreen_gl_destroy(OffscreenGl& gl);

// Finds an OpenGL function of the current context by name (eglGetProcAddress): the lookup
// the renderer loads its entry points through.
void* offscreen_gl_proc_address(const char* name);
