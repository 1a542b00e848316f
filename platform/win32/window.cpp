// The output window over Win32 and WGL: a registered class; a borderless popup covering the
// screen at the desktop's resolution or at a display mode of the requested size, or a plain
// window; and an OpenGL context on its own device context. Names go to the system as UTF-16,
// converted from the UTF-8 the demo holds.
#include "app/window.h"

#include <GL/gl.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/show.h"
#include "platform/win32/win32_window.h"

uint8_t key_down[256] = {};
bool multisample_supported = false;
PROC choose_pixel_format_arb = nullptr;

namespace {

const WindowClassInfo demo_window_class = {"afterimage"};

constexpr int exit_no_window_class = 1001;
constexpr int exit_no_window = 1;

// The system-colour brush value of the class background.
constexpr INT_PTR background_brush = 12;

// Double-buffered RGBA on a window, 32 colour bits, one alpha bit, 32 depth bits.
const PIXELFORMATDESCRIPTOR demo_pixel_format = {
    40,  // nSize
    1,   // nVersion
    PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER,
    PFD_TYPE_RGBA,
    32,  // cColorBits
    0,   // cRedBits
    0,   // cRedShift
    0,   // cGreenBits
    0,   // cGreenShift
    0,   // cBlueBits
    0,   // cBlueShift
    1,   // cAlphaBits
    0,   // cAlphaShift
    0,   // cAccumBits
    0,   // cAccumRedBits
    0,   // cAccumGreenBits
    0,   // cAccumBlueBits
    0,   // cAccumAlphaBits
    32,  // cDepthBits
    0,   // cStencilBits
    0,   // cAuxBuffers
    PFD_MAIN_PLANE,
    0,  // bReserved
    0,  // dwLayerMask
    0,  // dwVisibleMask
    0,  // dwDamageMask
};

static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);
static_assert((PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER) == 0x25);
static_assert((CS_HREDRAW | CS_VREDRAW | CS_OWNDC) == 0x23);
// The sizes the 32-bit program passes; a 64-bit build has larger records.
static_assert(sizeof(void*) != 4 || sizeof(WNDCLASSEXW) == 48);
static_assert(sizeof(DEVMODEA) == 156);

using GetExtensionsStringArb = const char*(WINAPI*)(HDC device_context);

// The address wglGetProcAddress gives, as the function type it has.
template <typename Function>
Function proc_as(PROC proc) {
  static_assert(sizeof(Function) == sizeof(PROC));
  Function function;
  memcpy(&function, &proc, sizeof function);
  return function;
}

// UTF-8 text as the NUL-terminated UTF-16 the wide calls take; cut to the buffer, and
// empty when it is not UTF-8.
template <int size>
void to_wide(const char* text, wchar_t (&wide)[size]) {
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, size) == 0) {
    wide[0] = L'\0';
  }
  wide[size - 1] = L'\0';
}

// Only the display-mode form says its failures in a box too, and never in a run nobody watches
// (whoever starts it says so with DEMO_UNATTENDED): a box waits for someone to answer it.
bool boxes_wanted = false;

// Says what failed on stderr always, and in a box where one is wanted.
void message_box(const char* text, const char* caption, UINT flags) {
  if (text[0] == '\0') {
    fprintf(stderr, "%s\n", caption);
  } else {
    fprintf(stderr, "%s: %s\n", caption, text);
  }
  fflush(stderr);
  const char* unattended = getenv("DEMO_UNATTENDED");
  if (!boxes_wanted || (unattended != nullptr && unattended[0] != '\0')) return;
  wchar_t wide_text[256];
  wchar_t wide_caption[256];
  to_wide(text, wide_text);
  to_wide(caption, wide_caption);
  MessageBoxW(nullptr, wide_text, wide_caption, flags);
}

HWND handle_of(const DemoWindow& window) { return static_cast<HWND>(window.window_handle); }
HDC device_context_of(const DemoWindow& window) { return static_cast<HDC>(window.device_context); }

}  // namespace

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  switch (message) {
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_KEYDOWN:
      if (w_param < 256) key_down[w_param] = 1;
      if (w_param == VK_ESCAPE) PostQuitMessage(0);
      break;
    case WM_KEYUP:
      if (w_param < 256) key_down[w_param] = 0;
      break;
    default: break;
  }
  return DefWindowProcW(window, message, w_param, l_param);
}

int32_t probe_multisample() {
  const char* extensions = nullptr;
  const PROC get_extensions = wglGetProcAddress("wglGetExtensionsStringARB");
  if (get_extensions != nullptr) {
    extensions = proc_as<GetExtensionsStringArb>(get_extensions)(wglGetCurrentDC());
  }
  if (extensions == nullptr) {
    extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (extensions == nullptr) return 0;
  }
  if (strstr(extensions, "WGL_ARB_multisample") == nullptr) return 0;
  choose_pixel_format_arb = wglGetProcAddress("wglChoosePixelFormatARB");
  return choose_pixel_format_arb == nullptr ? 0 : 1;
}

void window_construct(DemoWindow& window) {
  window.class_info = &demo_window_class;
  window.title[0] = '\0';
  window.window_handle = nullptr;
  window.device_context = nullptr;
  window.gl_context = nullptr;
  window.shown = false;
  window.constructed = 1;
  boxes_wanted = window.display == display_mode;

  wchar_t class_name[64];
  to_wide(window.class_info->class_name, class_name);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = nullptr;
  window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(background_brush);
  window_class.lpszClassName = class_name;
  if (RegisterClassExW(&window_class) == 0) {
    message_box("RegisterClassEx Failed!", "Error", MB_OK | MB_ICONEXCLAMATION);
    exit(exit_no_window_class);
  }
}

void window_open(DemoWindow& window, int32_t& width, int32_t& height) {
  if (width == 0 || height == 0 || window.display == display_desktop) {
    width = GetSystemMetrics(SM_CXSCREEN);
    height = GetSystemMetrics(SM_CYSCREEN);
  }
  window.requested_width = width;
  window.requested_height = height;
  window.fullscreen = window.display != display_window;

  if (window.display == display_mode) {
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmBitsPerPel = 32;
    mode.dmPelsWidth = static_cast<DWORD>(width);
    mode.dmPelsHeight = static_cast<DWORD>(height);
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) {
      // The caption carries the message.
      message_box("", "Could not initialize fullscreen window.", MB_OK);
      exit(exit_no_window);
    }
  }
  if (window.fullscreen) ShowCursor(FALSE);

  // A plain window is as large as it must be for a client area of the size asked for.
  DWORD style = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  int x = 0;
  int y = 0;
  int outer_width = width;
  int outer_height = height;
  if (window.display == display_window) {
    style = (WS_OVERLAPPEDWINDOW & ~(WS_THICKFRAME | WS_MAXIMIZEBOX)) | WS_CLIPSIBLINGS |
            WS_CLIPCHILDREN;
    RECT frame{0, 0, width, height};
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE);
    x = CW_USEDEFAULT;
    y = CW_USEDEFAULT;
    outer_width = frame.right - frame.left;
    outer_height = frame.bottom - frame.top;
  }
  wchar_t class_name[64];
  wchar_t title[sizeof window.title];
  to_wide(window.class_info->class_name, class_name);
  to_wide(window.title, title);
  const HWND handle = CreateWindowExW(WS_EX_APPWINDOW | WS_EX_WINDOWEDGE, class_name, title, style,
                                      x, y, outer_width, outer_height, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  window.window_handle = handle;
  if (handle == nullptr) {
    message_box("cannot create window", "Error", MB_OK | MB_ICONEXCLAMATION);
    exit(exit_no_window);
  }
  window.device_context = GetDC(handle);

  RECT client{};
  GetClientRect(handle, &client);
  window.client_height = client.bottom;
  window.client_width = client.right;

  ShowWindow(handle, SW_HIDE);
  UpdateWindow(handle);
  window.shown = false;
}

void window_show(DemoWindow& window) {
  ShowWindow(handle_of(window), SW_SHOWDEFAULT);
  UpdateWindow(handle_of(window));
  window.shown = true;
}

void window_create_gl_context(DemoWindow& window) {
  const HDC device_context = device_context_of(window);
  const int format = ChoosePixelFormat(device_context, &demo_pixel_format);
  if (format == 0) return;
  if (!SetPixelFormat(device_context, format, &demo_pixel_format)) return;
  const HGLRC context = wglCreateContext(device_context);
  if (context == nullptr) return;
  window.gl_context = context;
  if (!wglMakeCurrent(device_context, context)) return;
  multisample_supported = probe_multisample() == 1;
}

void* window_gl_proc_address(const char* name) {
  const PROC proc = wglGetProcAddress(name);
  // Some drivers say "not found" with a small number or -1 rather than null.
  const INT_PTR value = reinterpret_cast<INT_PTR>(proc);
  if (value >= -1 && value <= 3) return nullptr;
  return reinterpret_cast<void*>(proc);
}

void window_swap_buffers(DemoWindow& window) { SwapBuffers(device_context_of(window)); }

bool window_pump_messages() {
  bool quit = false;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
    if (message.message == WM_QUIT) quit = true;
  }
  return quit;
}

void window_destroy(DemoWindow& window) {
  window_pump_messages();
  if (window.window_handle != nullptr) {
    const HWND handle = handle_of(window);
    if (window.device_context != nullptr) {
      wglMakeCurrent(device_context_of(window), nullptr);
      if (window.gl_context != nullptr) {
        wglDeleteContext(static_cast<HGLRC>(window.gl_context));
        window.gl_context = nullptr;
      }
      ReleaseDC(handle, device_context_of(window));
      window.device_context = nullptr;
    }
    DestroyWindow(handle);
    window.window_handle = nullptr;
  }
  if (window.fullscreen) {
    // Back to the mode stored in the registry.
    if (window.display == display_mode) ChangeDisplaySettingsA(nullptr, 0);
    ShowCursor(TRUE);
  }
  // Takes the quit message that the window's destruction posted.
  window_pump_messages();
}
