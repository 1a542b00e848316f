// The demo as this tool hosts it, and the drawing of the planned frames.
#pragma once

#include <cstdint>
#include <vector>

#include "app/demo_content.h"
#include "audio/scope_capture.h"
#include "platform/egl/offscreen_gl.h"
#include "tools/demo-capture/capture_plan.h"

// The demo as this tool hosts it: an offscreen context where the demo has its window, and
// the sound rendered here rather than played.
struct CaptureDemo {
  OffscreenGl gl;
  DemoContent app;
  ScopeCapture scopes;  // the frames' scope sound, when the show has scopes
};

// The scopes' sound to plan, begun on the demo's song, when the show has scopes; or null.
ScopeCapture* capture_scopes(CaptureDemo& demo);

// Starts the demo in an offscreen context of the given size; false after saying why. Release
// it with capture_release either way.
// The show is the linked one unless given.
bool capture_start(CaptureDemo& demo, int32_t width, int32_t height, const Show* show = nullptr);
void capture_release(CaptureDemo& demo);

// Draws every planned frame and writes it to fd, the read-back and the writing of each
// frame overlapping the drawing of the next ones.
// With scopes, each frame's scope sound from it.
bool write_frames(const CaptureDemo& demo, const std::vector<FramePlan>& frames, int fd,
                  const char* destination, const ScopeCapture* scopes = nullptr);
