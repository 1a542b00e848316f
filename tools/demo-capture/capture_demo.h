// The demo as this tool hosts it, and the drawing of the planned frames.
#pragma once

#include <cstdint>
#include <vector>

#include "app/demo_content.h"
#include "platform/egl/offscreen_gl.h"
#include "tools/demo-capture/capture_plan.h"

// The demo as this tool hosts it: an offscreen context where the demo has its window, and
// the sound rendered here rather than played.
struct CaptureDemo {
  OffscreenGl gl;
  DemoContent app;
};

// Starts the demo in an offscreen context of the given size; false after saying why. Release
// it with capture_release either way.
// The show is the linked one unless given.
bool capture_start(CaptureDemo& demo, int32_t width, int32_t height, const Show* show = nullptr);
void capture_release(CaptureDemo& demo);

// Draws every planned frame and writes it to fd, the read-back and the writing of each
// frame overlapping the drawing of the next ones.
bool write_frames(const CaptureDemo& demo, const std::vector<FramePlan>& frames, int fd,
                  const char* destination);
