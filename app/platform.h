// What the platform layer the build links offers the demo besides its window (app/window.h):
// each platform folder implements these once, and the build links one platform.
#pragma once

#include <cstdint>

// Fills audio_platform (audio/device.h) with the platform's sound device and, where the
// platform has threads, thread_platform (thread/thread.h) with its thread entries; a platform
// without threads leaves those null, and the stream then leaves its polling to the host
// (audio_poll) and the scene decodes its images at start-up. Call before audio_start and
// before the scene prepares its images.
void platform_install();

// Why the sound device did not open, as the platform tells it; null when it tells nothing.
const char* platform_audio_error();

// The number of processors the system offers the process; at least 1.
int32_t platform_processor_count();
