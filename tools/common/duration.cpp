#include "tools/common/duration.h"

#include <cstdio>

#include "player/sample_rate.h"

std::string duration_text_ms(int64_t ms) {
  char text[32];
  snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
           static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return text;
}

std::string duration_text_frames(int64_t frames) {
  return duration_text_ms((frames * 1000 + sample_rate / 2) / sample_rate);
}
