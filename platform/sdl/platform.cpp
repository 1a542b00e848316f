// What the SDL platform offers the demo: the SDL sound device with POSIX threads.
#include "app/platform.h"

#include "platform/sdl/sdl_audio.h"

void platform_install() { sdl_audio_install(); }

const char* platform_audio_error() { return sdl_audio_error(); }
