// The SDL platform's thread operations for thread_platform (POSIX threads).
#pragma once

#include <cstdint>

#include "thread/thread.h"

// Fills thread_platform with the four operations below. sdl_audio_install calls it: the
// stream's render thread needs them.
void sdl_thread_install();

Thread* sdl_thread_create(ThreadProc proc, void* argument);
void sdl_thread_set_time_critical(Thread* thread);
void sdl_thread_join(Thread* thread);
void sdl_sleep_ms(uint32_t milliseconds);
