// The Win32 platform's thread operations for thread_platform (kernel threads).
#pragma once

#include <cstdint>

#include "thread/thread.h"

// Fills thread_platform with the four operations below. win32_audio_install calls it: the
// stream's render thread needs them.
void win32_thread_install();

Thread* win32_thread_create(ThreadProc proc, void* argument);
void win32_thread_set_time_critical(Thread* thread);
void win32_thread_join(Thread* thread);
void win32_sleep_ms(uint32_t milliseconds);
