// What a capture says once it is done: the video's length and how long the capture took.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "tools/demo-capture/capture_plan.h"

struct Elapsed {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

void print_summary(const std::vector<FramePlan>& frames, int32_t fps, const Elapsed& elapsed);
