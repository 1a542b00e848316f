// What the web platform offers the demo: the page's sound device, and no threads.
#include "app/platform.h"

#include "platform/web/web_audio.h"
#include "thread/thread.h"

void platform_install() {
  web_audio_install();
  // No thread entries: the host polls the stream, and the images are made on the one thread.
  thread_platform = ThreadPlatform{};
}

const char* platform_audio_error() { return web_audio_error(); }

// The page runs without threads, so the images are prepared on the one there is.
int32_t platform_processor_count() { return 1; }
