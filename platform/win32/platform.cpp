// What the Win32 platform offers the demo: WinMM wave-out with kernel threads.
#include "app/platform.h"

#include <windows.h>

#include "platform/win32/win32_audio.h"

void platform_install() { win32_audio_install(); }

// WinMM's failures carry no text worth showing; the demo runs on silently.
const char* platform_audio_error() { return nullptr; }

int32_t platform_processor_count() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors < 1 ? 1 : static_cast<int32_t>(info.dwNumberOfProcessors);
}
