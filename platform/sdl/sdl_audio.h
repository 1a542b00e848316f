// The SDL2 platform's wave-out device and thread for the audio stream.
#pragma once

// Fills audio_platform with the SDL device (the default output of SDL's audio driver,
// chosen by SDL_AUDIODRIVER as SDL does) and POSIX threads. Call before audio_start.
void sdl_audio_install();

// Why the last device open failed, as SDL tells it; empty when SDL said nothing.
const char* sdl_audio_error();
