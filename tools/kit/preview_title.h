// The preview window's title, as UTF-8 text for the window system.
#pragma once

#include <SDL.h>

#include <string>

// SDL 2.26 on X sets the title's _NET_WM_NAME only when the window is made, and puts the bytes
// into WM_NAME as Latin-1: on X both are written here as UTF8_STRING, which window managers
// and tools (xprop, xdotool) read as text. Other window systems get SDL's own title.
void preview_title_set(SDL_Window* window, const std::string& title);
