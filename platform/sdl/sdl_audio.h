// The SDL2 platform's wave-out device and thread for the audio stream.
#pragma once

#include "audio/silent_device.h"

// Fills audio_platform with the SDL device (the default output of SDL's audio driver,
// chosen by SDL_AUDIODRIVER as SDL does) and thread_platform with POSIX threads. Call before
// audio_start. Where SDL gives no device, `when` decides: the silent device plays instead, and
// stderr says "no sound: " and SDL's reason; or the open fails.
void sdl_audio_install(WhenNoDevice when = WhenNoDevice::play_silently);

// Why the last device open found no device, as SDL told it; empty when SDL said nothing.
const char* sdl_audio_error();
