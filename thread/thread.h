// Threads as the platform makes them: the audio stream's render thread and the scene's image
// workers both start through this one table. A platform without threads (a browser page
// without shared memory) leaves every entry null; its users then do their work on the calling
// thread (the stream leaves its polling to the host, the scene decodes at start-up).
//
// The platform layer in use fills thread_platform in once, before the first thread is wanted
// (platform/sdl/thread.cpp, platform/win32/thread.cpp, or the tests' own). Each entry is one
// call of the Win32 platform: CreateThread, SetThreadPriority, WaitForSingleObject and
// CloseHandle, and Sleep.
#pragma once

#include <cstdint>

// A running thread, as the platform keeps it.
struct Thread;

using ThreadProc = uint32_t (*)(void* argument);

struct ThreadPlatform {
  // Runs proc(argument) on a new thread at once. Null when no thread can be made. This entry
  // and the three after it are all there, or all null.
  Thread* (*thread_create)(ThreadProc proc, void* argument);
  // Raises the thread to the highest priority the system grants; quietly keeps what it has
  // when it grants none higher.
  void (*thread_set_time_critical)(Thread* thread);
  // Waits until the thread has returned, then releases it.
  void (*thread_join)(Thread* thread);
  void (*sleep_ms)(uint32_t milliseconds);
};

// All entries null until a platform layer installs its own.
extern ThreadPlatform thread_platform;
