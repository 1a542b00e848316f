// What the SDL platform offers the demo: the SDL sound device with POSIX threads.
#include "app/platform.h"

#include <SDL.h>

#include "platform/sdl/sdl_audio.h"

void platform_install() { sdl_audio_install(); }

const char* platform_audio_error() { return sdl_audio_error(); }

int32_t platform_processor_count() {
  const int count = SDL_GetCPUCount();
  return count < 1 ? 1 : count;
}
