// The SDL platform's thread operations for audio_platform (POSIX threads).
#pragma once

#include <cstdint>

#include "audio/device.h"

AudioThread* sdl_thread_create(AudioThreadProc proc, void* argument);
void sdl_thread_set_time_critical(AudioThread* thread);
void sdl_thread_join(AudioThread* thread);
void sdl_sleep_ms(uint32_t milliseconds);
