// Draws frames and writes them out as RGB, top row first, with two frames in flight: while
// frame i is drawn and read back, a thread of its own turns frame i - 1 top row first and
// writes it. The bytes are those of drawing, reading back and writing one frame after the
// other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "render/gl_entry_points.h"

struct FramePipelineJob {
  int32_t width;
  int32_t height;
  int64_t frame_count;
  // Draws frame i into the current context's back buffer (the one glReadPixels reads).
  std::function<void(int64_t)> draw;
  // Writes a whole frame; false with errno set on failure. Called on the writer thread, in
  // frame order.
  std::function<bool(const uint8_t*, size_t)> write;
  // Told each frame index once that frame is drawn; may be empty.
  std::function<void(int64_t)> drawn;
};

// Runs the job with the current context. False when a write failed, with errno as the write
// left it; the frames after the next one are not drawn.
bool frame_pipeline_run(const FramePipelineJob& job);
