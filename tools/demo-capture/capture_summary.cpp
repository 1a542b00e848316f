#include "tools/demo-capture/capture_summary.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "tools/common/duration.h"

void print_summary(const std::vector<FramePlan>& frames, int32_t fps, const Elapsed& elapsed) {
  const int64_t count = static_cast<int64_t>(frames.size());
  const int64_t length_ms = count * 1000 / fps;
  printf("length %s: %lld frames at %d fps; the last frame shows song time %u ms\n",
         duration_text_ms(length_ms).c_str(), static_cast<long long>(count), fps,
         frames.empty() ? 0u : frames.back().song_time_ms);
  printf("captured in %.1f s (%.2f x the video's length)\n", elapsed.seconds(),
         length_ms > 0 ? elapsed.seconds() * 1000.0 / static_cast<double>(length_ms) : 0.0);
}
