// The output window over SDL2: a borderless full-screen window at the desktop's resolution,
// or at a real display mode of the requested size, the cursor hidden; or a plain window; and
// a double-buffered RGBA OpenGL context.
#include "app/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "app/show.h"

uint8_t key_down[256] = {};
bool multisample_supported = false;

namespace {

const WindowClassInfo demo_window_class = {"afterimage"};

// 32 bits per pixel: 8 bits per colour in 4 bytes.
constexpr Uint32 demo_pixel_format = SDL_PIXELFORMAT_RGB888;

constexpr int exit_no_window_system = 1001;
constexpr int exit_no_window = 1;

bool set(const char* name) {
  const char* value = getenv(name);
  return value != nullptr && value[0] != '\0';
}

// Only the display-mode form says its failures in a box (app/window.h).
bool boxes_wanted = false;

// A message box waits for someone to answer it; in a run nobody watches (whoever starts it
// says so with DEMO_UNATTENDED) or without a desktop, nobody will, and the process would
// hang instead of ending.
bool message_box_allowed() {
  if (!boxes_wanted || set("DEMO_UNATTENDED")) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr) return strcmp(driver, "x11") == 0 || strcmp(driver, "wayland") == 0;
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// Says what failed, on stderr always and in a box where someone can answer it, and ends the
// process. A full-screen window goes before the box, so that the display mode and the cursor
// are back for the box and after the exit.
[[noreturn]] void window_fail(int exit_code, Uint32 box_flags, const char* caption,
                              const char* text, const char* detail,
                              SDL_Window* full_screen = nullptr) {
  if (text[0] == '\0') {
    fprintf(stderr, "%s\n", caption);
  } else {
    fprintf(stderr, "%s: %s\n", caption, text);
  }
  if (detail != nullptr && detail[0] != '\0') fprintf(stderr, "(%s)\n", detail);
  fflush(stderr);
  if (full_screen != nullptr) SDL_DestroyWindow(full_screen);
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_ShowCursor(SDL_ENABLE);
  // A box that cannot be shown (on X, SDL's box needs the X core fonts) says so, with
  // SDL's reason: whoever waits for it learns why none came.
  if (message_box_allowed() && SDL_ShowSimpleMessageBox(box_flags, caption, text, nullptr) != 0) {
    fprintf(stderr, "the message box could not be shown: %s\n", SDL_GetError());
    fflush(stderr);
  }
  exit(exit_code);
}

[[noreturn]] void fullscreen_failed(const char* detail, SDL_Window* full_screen = nullptr) {
  window_fail(exit_no_window, 0, "Could not initialize fullscreen window.", "", detail,
              full_screen);
}

// Without a display SDL would pick its offscreen driver and the demo would run unseen;
// the offscreen driver is used only when asked for by name.
bool display_chosen() { return set("SDL_VIDEODRIVER") || set("DISPLAY") || set("WAYLAND_DISPLAY"); }

// A quit request is taken by the pump once every waiting event is handled, like the quit
// message that Windows hands out when the queue is empty. (A pushed SDL_QUIT would wait for
// the next pump: SDL_PollEvent stops at the end of what was waiting when the pump began.)
bool quit_posted = false;

void post_quit() { quit_posted = true; }

void window_procedure(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
      if (event.key.keysym.scancode < 256) key_down[event.key.keysym.scancode] = 1;
      if (event.key.keysym.sym == SDLK_ESCAPE) post_quit();
      break;
    case SDL_KEYUP:
      if (event.key.keysym.scancode < 256) key_down[event.key.keysym.scancode] = 0;
      break;
    case SDL_WINDOWEVENT:
      // Closing the window destroys it, and a destroyed window ends the demo.
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) post_quit();
      break;
    default: break;
  }
}

// The pixel format request: 8 bits per colour, some alpha, depth, double-buffered. The
// minimums are what SDL matches against; the fallback takes whatever colour visual is there,
// as the nearest-match choice of a pixel format would.
void gl_request(bool full) {
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, full ? 1 : 0);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, full ? 24 : 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// Sets multisample_supported at context creation, as the Win32 layer does; nothing in the
// product reads it.
int probe_multisample() { return SDL_GL_ExtensionSupported("GL_ARB_multisample") ? 1 : 0; }

}  // namespace

void window_construct(DemoWindow& window) {
  window.class_info = &demo_window_class;
  window.title[0] = '\0';
  window.window_handle = nullptr;
  window.device_context = nullptr;
  window.gl_context = nullptr;
  window.shown = false;
  window.constructed = 1;
  boxes_wanted = window.display == display_mode;

  if (!display_chosen()) {
    window_fail(exit_no_window_system, SDL_MESSAGEBOX_WARNING, "Error", "RegisterClassEx Failed!",
                "no display: DISPLAY is not set, nor WAYLAND_DISPLAY or SDL_VIDEODRIVER; "
                "scripts/run renders the demo to a video instead");
  }
  SDL_SetHint(SDL_HINT_APP_NAME, window.class_info->class_name);
  // The window procedure turns a close into the quit request itself.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    window_fail(exit_no_window_system, SDL_MESSAGEBOX_WARNING, "Error", "RegisterClassEx Failed!",
                SDL_GetError());
  }
  // Loaded once for the whole process, as a linked GL library would be: SDL would otherwise
  // unload it with the window, and with it memory that the driver keeps to the end.
  SDL_GL_LoadLibrary(nullptr);
}

namespace {

// SDL 2.26 gives an X window its title only in WM_NAME, as the title's bytes taken through
// the C locale (a UTF-8 title arrives garbled), and no _NET_WM_NAME. The window manager and
// the taskbar read the UTF-8 names set here; an ASCII title keeps SDL's WM_NAME, which is
// right for it, and any other has its WM_NAME in UTF-8 too, marked so by its type.
void name_x11_window(SDL_Window* handle, const char* title) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(handle, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  const Window x_window = info.info.x11.window;
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(title);
  const int length = static_cast<int>(strlen(title));
  bool ascii = true;
  for (int i = 0; i < length; ++i) ascii = ascii && bytes[i] < 0x80;
  for (const char* name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME", "WM_NAME", "WM_ICON_NAME"}) {
    if (ascii && name[0] == 'W') continue;
    XChangeProperty(display, x_window, XInternAtom(display, name, False), utf8, 8, PropModeReplace,
                    bytes, length);
  }
  XFlush(display);
}

// The window of the display form, hidden: full screen takes effect, and a mode changes, when
// it is shown. Ends the process when none can be made.
SDL_Window* create_window(const DemoWindow& window, int32_t width, int32_t height) {
  const Uint32 flags =
      SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN |
      (window.display == display_window ? 0
       : window.display == display_mode ? SDL_WINDOW_FULLSCREEN | SDL_WINDOW_BORDERLESS
                                        : SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS);
  const int position = window.display == display_window ? SDL_WINDOWPOS_CENTERED : 0;
  gl_request(true);
  SDL_Window* handle = SDL_CreateWindow(window.title, position, position, width, height, flags);
  if (handle == nullptr) {
    gl_request(false);
    handle = SDL_CreateWindow(window.title, position, position, width, height, flags);
  }
  if (handle == nullptr) {
    window_fail(exit_no_window, SDL_MESSAGEBOX_WARNING, "Error", "cannot create window",
                SDL_GetError());
  }
  name_x11_window(handle, window.title);
  return handle;
}

// The display mode of the requested size, which must exist: SDL would quietly give a window
// of another size.
SDL_DisplayMode display_mode_of(int32_t width, int32_t height) {
  const SDL_DisplayMode wanted{demo_pixel_format, width, height, 0, nullptr};
  SDL_DisplayMode mode{};
  if (SDL_GetClosestDisplayMode(0, &wanted, &mode) == nullptr || mode.w != width ||
      mode.h != height || SDL_BYTESPERPIXEL(mode.format) != 4) {
    char detail[128];
    snprintf(detail, sizeof detail, "the display has no %d x %d mode at 32 bits per pixel",
             static_cast<int>(width), static_cast<int>(height));
    fullscreen_failed(detail);
  }
  return mode;
}

}  // namespace

void window_open(DemoWindow& window, int32_t& width, int32_t& height) {
  if (width == 0 || height == 0 || window.display == display_desktop) {
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
      width = desktop.w;
      height = desktop.h;
    }
  }
  window.requested_width = width;
  window.requested_height = height;
  window.fullscreen = window.display != display_window;

  SDL_DisplayMode mode{};
  if (window.display == display_mode) mode = display_mode_of(width, height);
  if (window.fullscreen) SDL_ShowCursor(SDL_DISABLE);
  SDL_Window* handle = create_window(window, width, height);
  if (window.display == display_mode && SDL_SetWindowDisplayMode(handle, &mode) != 0) {
    window_fail(exit_no_window, SDL_MESSAGEBOX_WARNING, "Error", "cannot create window",
                SDL_GetError(), handle);
  }
  window.window_handle = handle;
  // Frames are presented through the window itself.
  window.device_context = handle;

  int client_width = 0;
  int client_height = 0;
  SDL_GL_GetDrawableSize(handle, &client_width, &client_height);
  window.client_width = client_width;
  window.client_height = client_height;
  window.shown = false;
}

void window_show(DemoWindow& window) {
  SDL_Window* handle = static_cast<SDL_Window*>(window.window_handle);
  SDL_ShowWindow(handle);
  window.shown = true;

  // The mode switch happens here; a display that ends up at another size is the same
  // failure as a missing mode. The other forms take the drawable they get.
  SDL_DisplayMode current{};
  int client_width = 0;
  int client_height = 0;
  SDL_GL_GetDrawableSize(handle, &client_width, &client_height);
  window.client_width = client_width;
  window.client_height = client_height;
  if (window.display != display_mode) return;
  if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(handle), &current) != 0 ||
      current.w != window.requested_width || current.h != window.requested_height ||
      client_width != window.requested_width || client_height != window.requested_height) {
    char detail[160];
    snprintf(detail, sizeof detail, "asked for %d x %d, the display is at %d x %d",
             static_cast<int>(window.requested_width), static_cast<int>(window.requested_height),
             current.w, current.h);
    window.window_handle = nullptr;
    window.device_context = nullptr;
    fullscreen_failed(detail, handle);
  }
}

void window_create_gl_context(DemoWindow& window) {
  SDL_Window* handle = static_cast<SDL_Window*>(window.window_handle);
  if (handle == nullptr) return;
  SDL_GLContext context = SDL_GL_CreateContext(handle);
  if (context == nullptr) return;
  window.gl_context = context;
  if (SDL_GL_MakeCurrent(handle, context) != 0) return;
  multisample_supported = probe_multisample() == 1;
}

void* window_gl_proc_address(const char* name) { return SDL_GL_GetProcAddress(name); }

void window_swap_buffers(DemoWindow& window) {
  SDL_GL_SwapWindow(static_cast<SDL_Window*>(window.device_context));
}

bool window_pump_messages() {
  bool quit = false;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    window_procedure(event);
    if (event.type == SDL_QUIT) quit = true;
  }
  if (quit_posted) {
    quit_posted = false;
    quit = true;
  }
  return quit;
}

void window_destroy(DemoWindow& window) {
  window_pump_messages();
  if (window.window_handle != nullptr) {
    SDL_Window* handle = static_cast<SDL_Window*>(window.window_handle);
    if (window.device_context != nullptr) {
      SDL_GL_MakeCurrent(handle, nullptr);
      if (window.gl_context != nullptr) {
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(window.gl_context));
        window.gl_context = nullptr;
      }
      window.device_context = nullptr;
    }
    // Leaving full screen on the way gives the display its own mode back.
    SDL_DestroyWindow(handle);
    window.window_handle = nullptr;
  }
  if (window.fullscreen) SDL_ShowCursor(SDL_ENABLE);
  window_pump_messages();
  // SDL itself stays up, with the GL library, until the process ends, as a registered window
  // class does.
}
