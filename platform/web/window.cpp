// The output window on a web page: the page's canvas with a WebGL 1 context, through
// Emscripten's html5 API. The page lays the canvas out at 16:9, as large as the page allows;
// here its drawing buffer follows that size in device pixels, so that the picture stays
// sharp on high-density screens, also when only the pixel ratio changes (a window moved to
// another screen). Escape is the quit request; closing the page is handled by the page
// itself (main.cpp). The browser presents a frame when the animation frame that drew it
// returns, so swapping is nothing here.
//
// The canvas and its WebGL context last as long as the page: a browser keeps a context
// alive until its canvas is collected, whenever that is, and warns (then loses the oldest)
// past a dozen or so, so each run after the first draws into the context of the first.
#include "app/window.h"

#include <GLES2/gl2.h>
#include <emscripten/html5.h>

#include <cmath>
#include <cstring>

#include "platform/web/web_page.h"

uint8_t key_down[256] = {};
bool multisample_supported = false;

namespace {

const WindowClassInfo demo_window_class = {"afterimage"};
const char canvas_target[] = "#canvas";

bool quit_requested = false;
bool size_changed = true;
double pixel_ratio = 0.0;  // the device pixel ratio the drawing buffer was sized at
EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;

EM_BOOL key_event(int type, const EmscriptenKeyboardEvent* event, void*) {
  const bool down = type == EMSCRIPTEN_EVENT_KEYDOWN;
  if (event->keyCode < 256) key_down[event->keyCode] = down ? 1 : 0;
  if (down && strcmp(event->key, "Escape") == 0) {
    quit_requested = true;
    return EM_TRUE;
  }
  return EM_FALSE;
}

EM_BOOL resized(int, const EmscriptenUiEvent*, void*) {
  size_changed = true;
  return EM_FALSE;
}

// The canvas's laid-out size in device pixels, at least 1 x 1.
void drawable_size(int32_t& width, int32_t& height) {
  double css_width = 0.0;
  double css_height = 0.0;
  emscripten_get_element_css_size(canvas_target, &css_width, &css_height);
  const double ratio = emscripten_get_device_pixel_ratio();
  pixel_ratio = ratio;
  width = static_cast<int32_t>(std::lround(css_width * ratio));
  height = static_cast<int32_t>(std::lround(css_height * ratio));
  if (width < 1) width = 1;
  if (height < 1) height = 1;
}

void fit_drawing_buffer(DemoWindow* window) {
  int32_t width = 0;
  int32_t height = 0;
  drawable_size(width, height);
  emscripten_set_canvas_element_size(canvas_target, width, height);
  if (context != 0) glViewport(0, 0, width, height);
  if (window != nullptr) {
    window->client_width = width;
    window->client_height = height;
  }
  size_changed = false;
}

DemoWindow* open_window = nullptr;

}  // namespace

void window_construct(DemoWindow& window) {
  window.class_info = &demo_window_class;
  window.constructed = 1;
  quit_requested = false;
}

void window_open(DemoWindow& window, int32_t& width, int32_t& height) {
  window.requested_width = width;
  window.requested_height = height;
  open_window = &window;
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, key_event);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, key_event);
  emscripten_set_resize_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, resized);
  fit_drawing_buffer(&window);
  window.window_handle = const_cast<char*>(canvas_target);
}

void window_show(DemoWindow& window) { window.shown = true; }

void window_create_gl_context(DemoWindow& window) {
  if (context == 0) {
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.alpha = EM_FALSE;
    attributes.depth = EM_FALSE;
    attributes.stencil = EM_FALSE;
    attributes.antialias = EM_FALSE;
    attributes.majorVersion = 1;
    attributes.minorVersion = 0;
    context = emscripten_webgl_create_context(canvas_target, &attributes);
    if (context <= 0) {
      context = 0;
      web_page_error("This browser cannot show the demo: it offers no WebGL.");
      return;
    }
  }
  // After the first run, the page's context: everything that run made in it is deleted.
  if (emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS) {
    web_page_error("This browser cannot show the demo: its WebGL context does not work.");
    return;
  }
  window.gl_context = reinterpret_cast<void*>(static_cast<intptr_t>(context));
  window.device_context = window.gl_context;
  fit_drawing_buffer(&window);
}

void* window_gl_proc_address(const char* name) { return emscripten_webgl_get_proc_address(name); }

void window_swap_buffers(DemoWindow&) {}

bool window_pump_messages() {
  // The browser delivers its events between animation frames; a new page size applies from
  // the next frame on. A new pixel ratio alone sends no resize event.
  if (size_changed || emscripten_get_device_pixel_ratio() != pixel_ratio) {
    fit_drawing_buffer(open_window);
  }
  return quit_requested;
}

void window_destroy(DemoWindow& window) {
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, nullptr);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, nullptr);
  emscripten_set_resize_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, nullptr);
  // The context stays for the next run (see the top of this file).
  open_window = nullptr;
  window.gl_context = nullptr;
  window.device_context = nullptr;
  window.window_handle = nullptr;
}
