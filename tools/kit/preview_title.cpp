#include "tools/kit/preview_title.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

void preview_title_set(SDL_Window* window, const std::string& title) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    SDL_SetWindowTitle(window, title.c_str());
    return;
  }
  // Not through SDL on X: its conversion of the title to the locale's text leaves blocks in
  // Xlib that nothing frees (LeakSanitizer finds them), and the title changes ten times a
  // second.
  Display* display = info.info.x11.display;
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom names[] = {XInternAtom(display, "_NET_WM_NAME", False), XA_WM_NAME};
  for (const Atom name : names) {
    XChangeProperty(display, info.info.x11.window, name, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
  }
  XFlush(display);
}
