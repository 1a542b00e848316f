#include "app/frame_log.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

FrameLog frame_log_open() {
  FrameLog log{nullptr};
  const char* path = getenv("DEMO_FRAME_LOG");
  if (path == nullptr || path[0] == '\0') return log;
  // Binary: the same lines, ending in a bare newline, on every system.
  log.file = fopen(path, "wb");
  if (log.file == nullptr) {
    fprintf(stderr, "DEMO_FRAME_LOG: cannot write %s: %s\n", path, strerror(errno));
    return log;
  }
  return log;
}

void frame_log_presented(FrameLog& log, uint32_t song_time_ms, uint32_t position_bytes) {
  if (log.file == nullptr) return;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  fprintf(log.file, "%lld %u %u\n", ns, song_time_ms, position_bytes);
  // Whole lines, as they happen (not every C library buffers by lines).
  fflush(log.file);
}

void frame_log_close(FrameLog& log) {
  if (log.file != nullptr) fclose(log.file);
  log.file = nullptr;
}
